/*
 * Maps each of the scanner's own failures to a fixed English sentence. A ScannerError's
 * description comes from whichever alternative its variant holds.
 */
#include "documents/scanner/image_scanner_controller_error.h"

namespace vorla {

std::string errorDescription(ImageScannerControllerError error) {
  switch (error) {
    case ImageScannerControllerError::authorization:
      return "Failed to get the user's authorization for camera.";
    case ImageScannerControllerError::inputDevice:
      return "Could not setup input device.";
    case ImageScannerControllerError::capture:
      return "Could not capture picture.";
    case ImageScannerControllerError::ciImageCreation:
      return "Internal Error - Could not create CIImage";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer, and
  // gives an empty string.
  return {};
}

std::string ScannerError::localizedDescription() const {
  if (const auto* own = scannerError()) return errorDescription(*own);
  // A null scannerError means the variant holds the camera error, so cameraError is non-null here.
  return cameraError()->message;
}

}  // namespace vorla
