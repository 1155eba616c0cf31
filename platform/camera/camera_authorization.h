#pragma once

// Camera permission as the user gave it. The host (or a test) sets the status; a request made while
// it is notDetermined is answered with the reply set by setAnswerToRequest() (true unless changed),
// which also becomes the status. The completion runs on a global queue, never on the main thread,
// as on the platform; hop to the main queue yourself. Status starts as authorized: a Linux desktop
// has no permission prompt (VORLA_CAMERA_AUTHORIZATION, read by CameraSetup, changes that).

#include <functional>
#include <string>

#include "platform/camera/camera_types.h"

namespace vorla::platform {

struct CameraAuthorization {
  static CameraAuthorizationStatus status();
  static void setStatus(CameraAuthorizationStatus status);
  // What the user answers to the next requests.
  static void setAnswerToRequest(bool granted);
  // Asks when not determined; otherwise answers at once (authorized: true, else false). Either
  // way the completion runs on a global queue.
  static void requestAccess(std::function<void(bool granted)> completion);
  // Requests asked so far (the prompt was shown), for tests.
  static int requestCount();
  // Back to authorized, granting, no requests counted.
  static void reset();
};

// Text forms "notDetermined", "restricted", "denied", "authorized".
const char* toString(CameraAuthorizationStatus status);
bool fromString(const std::string& text, CameraAuthorizationStatus& status);

}  // namespace vorla::platform
