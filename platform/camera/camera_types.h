#pragma once

#include <string>

namespace vorla::platform {

// Values shared by the camera stand-in. Enumerations keep the mobile platform's raw values.

enum class CameraDevicePosition { unspecified = 0, back = 1, front = 2 };

enum class CameraDeviceType {
  builtInWideAngleCamera,
  builtInTelephotoCamera,
  builtInUltraWideCamera,
  external
};

enum class TorchMode { off = 0, on = 1, automatic = 2 };

enum class FlashMode { off = 0, on = 1, automatic = 2 };

enum class FocusMode { locked = 0, autoFocus = 1, continuousAutoFocus = 2 };

enum class ExposureMode { locked = 0, autoExpose = 1, continuousAutoExposure = 2, custom = 3 };

// How the picture of a connection is turned. The sensor's own orientation is landscapeRight:
// frames of a connection left at landscapeRight come as the sensor reads them.
enum class VideoOrientation { portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

enum class CameraSessionPreset { high, photo, vga640x480, hd1920x1080 };

// How a preview layer fits the picture into its bounds.
enum class VideoGravity { resize, resizeAspect, resizeAspectFill };

enum class CameraAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// An error of the camera stand-in, as the platform would report it.
struct CameraError {
  enum class Code {
    unknown = -11800,
    deviceLocked = -11817,        // another client holds the configuration lock
    deviceNotAvailable = -11814,  // the device cannot be opened as an input
    sessionNotRunning = -11803,
    noFrame = -11832,  // nothing to photograph
    injected = -1,     // a failure a test or host asked for
  };
  Code code = Code::unknown;
  std::string message;

  friend bool operator==(const CameraError&, const CameraError&) = default;
};

}  // namespace vorla::platform
