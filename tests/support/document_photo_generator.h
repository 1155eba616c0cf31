#pragma once

// Synthetic photos of documents with known corners, for the scanner's tests and benchmarks. Every photo is
// made from a seed, so a set is the same on every run and machine.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla::testing {

using Corners = std::array<platform::Point, 4>;  // top-left, top-right, bottom-right, bottom-left; y down

enum class DocumentShape { idCard, passport, a4 };
enum class PhotoBackground { plain, textured, cluttered };

const char* toString(DocumentShape shape);
const char* toString(PhotoBackground background);

// A canvas to compose a photo on: a background, then documents at chosen corners (pixel-edge coordinates,
// y down), then the camera's faults.
class DocumentPhotoCanvas {
 public:
  DocumentPhotoCanvas(int width, int height, PhotoBackground background, uint32_t seed);
  ~DocumentPhotoCanvas();
  DocumentPhotoCanvas(const DocumentPhotoCanvas&) = delete;
  DocumentPhotoCanvas& operator=(const DocumentPhotoCanvas&) = delete;

  // Draws a printed-looking page whose corners land exactly on `corners`.
  void addDocument(const Corners& corners, DocumentShape shape, uint32_t seed);
  // Draws a plain filled quadrilateral (a strip of paper, a box).
  void addPlainQuad(const Corners& corners, platform::BGRA colour);
  // Light gradient, noise, blur and JPEG artefacts, each chosen from the seed; none when `degrade` is off.
  platform::Image finish(bool degrade = true);

 private:
  struct State;
  State* state_;
};

// One photo of a set with its truth.
struct DocumentPhoto {
  platform::Image image;
  std::optional<Corners> corners;  // none for a photo without a document
  std::string label;               // shape, background, size, tilt: for reports
};

struct DocumentPhotoOptions {
  int width = 640;
  int height = 480;
  bool withDocument = true;
  double minimumSize = 0.2;  // longer side of the document over the shorter side of the frame
  double maximumSize = 0.9;
  double maximumTiltDegrees = 30;
};

// A random photo from the seed: shape, background, size, tilt, turn, position and faults.
DocumentPhoto makeDocumentPhoto(const DocumentPhotoOptions& options, uint32_t seed);

// Photos with documents then photos without, at one frame size.
std::vector<DocumentPhoto> makeDocumentPhotoSet(int width, int height, int withDocument, int withoutDocument,
                                                uint32_t seed);

// Intersection over union of two convex quadrilaterals (corners in order around the outline).
double quadJaccard(const Corners& a, const Corners& b);
// Largest distance between a corner and the same-named corner of the other.
double largestCornerDistance(const Corners& a, const Corners& b);

}  // namespace vorla::testing
