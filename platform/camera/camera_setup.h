#pragma once

// Picks the machine's camera from a setting, the way a host configures the stand-in:
//
//   "none"                  no camera (also what an empty or absent setting means)
//   "scripted"              frames a test or host pushes (see scriptedSource())
//   "still:PATH"            one picture, again and again
//   "folder:DIR"            the pictures of a folder in turn
//   "video:PATH"            a local video file, played in a loop
//   "webcam:DEVICE"         a V4L2 webcam ("/dev/video0" or "0")
//
// A back and a front camera are installed, both showing what the source reads (whichever runs);
// adding ",back" or ",front" installs only that one. installFromEnvironment() reads the variable
// VORLA_CAMERA, and VORLA_CAMERA_AUTHORIZATION ("authorized", "denied", "restricted",
// "notDetermined") when set. A host that installs no camera gets the same at the library's first
// camera lookup.

#include <memory>
#include <optional>
#include <string>

#include "platform/camera/camera_device.h"

namespace vorla::platform {

struct CameraSetup {
  static constexpr const char* kEnvironmentVariable = "VORLA_CAMERA";
  static constexpr const char* kAuthorizationEnvironmentVariable = "VORLA_CAMERA_AUTHORIZATION";

  // Replaces the installed cameras. Answers false (and installs none) for a setting it cannot
  // read or a source it cannot open.
  static bool install(const std::string& setting);
  // install() with VORLA_CAMERA (none when unset); also applies VORLA_CAMERA_AUTHORIZATION.
  static bool installFromEnvironment();
  // The scripted source installed by "scripted"; null otherwise.
  static std::shared_ptr<ScriptedFrameSource> scriptedSource();
};

}  // namespace vorla::platform
