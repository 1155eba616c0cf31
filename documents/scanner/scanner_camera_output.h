#pragma once

#include <optional>

#include "documents/scanner/capture_session.h"
#include "documents/scanner/image_scanner_controller_error.h"
#include "documents/scanner/quadrilateral.h"
#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla {

// What the scanner's camera logic shows and reports, implemented by the camera screens. Every call
// comes on the main thread.
class ScannerCameraOutput {
 public:
  virtual ~ScannerCameraOutput() = default;

  // The outline found in a camera frame (pixels with y down, of a frame `imageSize` as delivered), or
  // none: the screen draws it over its preview, or clears its overlay.
  virtual void showQuad(const std::optional<Quadrilateral>& quad, platform::Size imageSize) = 0;
  // A photo arrived; the camera has been stopped while it is decoded.
  virtual void photoProcessingStarted() {}
  // The decoded photo with the outline carried onto it, or none when no outline was shown.
  virtual void photoCaptured(const platform::Image& image, const std::optional<Quadrilateral>& quad) = 0;
  virtual void captureFailed(const ScannerError& error) = 0;
  // The torch was switched, by the user or because the screen went away with it on.
  virtual void torchChanged(TorchState state) { (void)state; }
};

}  // namespace vorla
