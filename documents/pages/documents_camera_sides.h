#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "records/enums.h"
#include "records/vorla_document.h"

namespace vorla {

// The English texts of the document camera page; each is also the key of its translation.
inline constexpr const char* kDocumentsCameraTopHint =
    "Please get close to the ID/Passport so it would fill the empty area";
inline constexpr const char* kScanIdFrontText = "Scan your ID front face";
inline constexpr const char* kScanIdBackText = "Scan your ID back face";
inline constexpr const char* kScanDrivingFrontText = "Scan your Driving front face";
inline constexpr const char* kScanDrivingBackText = "Scan your Driving back face";
inline constexpr const char* kScanPassportText = "Scan your passport";

// What the side sequence shows and reports, implemented by the document camera page. Every call
// comes on the main thread.
class DocumentsCameraOutput {
 public:
  virtual ~DocumentsCameraOutput() = default;
  // The line naming the side to scan: one of the English texts above, to be localised.
  virtual void setDirectionsText(const std::string& text) = 0;
  // A page was taken.
  virtual void playSuccessHaptic() = 0;
  // The last side was taken: the camera is no longer needed.
  virtual void stopCamera() = 0;
  // Every page taken, front first.
  virtual void didCaptureDocuments(const std::vector<VorlaDocument>& documents) = 0;
};

// Which side of which document the camera page asks for, and the pages taken so far: one photo for a
// passport (or an unknown kind), the front then the back for an identity card or a driving licence.
// Main thread.
class DocumentsCameraSides {
 public:
  // The output is held weakly: it is the page that owns the sequence.
  void setOutput(std::weak_ptr<DocumentsCameraOutput> output) { output_ = std::move(output); }

  std::optional<DocumentTypeEnum> documentType;
  std::optional<DocumentSideEnum> documentSide = DocumentSideEnum::front;
  std::optional<std::vector<VorlaDocument>> capturedImages;

  // The line shown when the page appears: always the front (or the passport), whatever the side.
  static const char* frontDirections(std::optional<DocumentTypeEnum> documentType);
  void appeared();

  // A photo arrived. None, or one without pixels, changes nothing. Otherwise its pixels become a page
  // at scale 1, orientation up, for the current side; then either the back is asked for or, after
  // the last side, the camera stops and the pages are reported.
  void photoTaken(const std::optional<platform::Image>& photo);

 private:
  std::weak_ptr<DocumentsCameraOutput> output_;
};

}  // namespace vorla
