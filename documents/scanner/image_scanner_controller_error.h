#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/camera/camera_types.h"

namespace vorla {

// The scanner's own failures.
enum class ImageScannerControllerError { authorization, inputDevice, capture, ciImageCreation };

// "Failed to get the user's authorization for camera." and the other fixed texts.
std::string errorDescription(ImageScannerControllerError error);
// The localized-error questions other than the description have no answer.
inline std::optional<std::string> failureReason(ImageScannerControllerError) {
  return std::nullopt;
}
inline std::optional<std::string> recoverySuggestion(ImageScannerControllerError) {
  return std::nullopt;
}
inline std::optional<std::string> helpAnchor(ImageScannerControllerError) {
  return std::nullopt;
}

// What a scanner component reports: one of the scanner's own failures, or the camera's error as the
// camera gave it (a photo that failed).
class ScannerError {
 public:
  ScannerError(ImageScannerControllerError error) : value_(error) {}       // NOLINT: an error of either kind
  ScannerError(platform::CameraError error) : value_(std::move(error)) {}  // NOLINT

  // Null when the error is of the other kind.
  const ImageScannerControllerError* scannerError() const { return std::get_if<0>(&value_); }
  const platform::CameraError* cameraError() const { return std::get_if<1>(&value_); }
  // The scanner's fixed text, or the camera's message.
  std::string localizedDescription() const;

  friend bool operator==(const ScannerError&, const ScannerError&) = default;

 private:
  std::variant<ImageScannerControllerError, platform::CameraError> value_;
};

}  // namespace vorla
