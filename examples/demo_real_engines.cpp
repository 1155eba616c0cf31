/*
 * Switches the demo from scripted engines to real ones: useRealEngines() builds a camera setting
 * from its argument, installs it and marks the camera authorised. It then installs the dlib face
 * detector and pocketsphinx recogniser providers and, when ALSA offers a capture device, makes
 * that device the system audio input. Two file-local flags record the outcome for
 * realEnginesInUse() and microphoneInUse().
 */
#include "examples/demo_real_engines.h"

#include <cstdio>

#include "platform/audio/alsa_audio_input.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_setup.h"
#include "platform/face/dlib_face_detector.h"
#include "platform/speech/pocketsphinx_speech_recognizer.h"

namespace vorla::examples {
namespace {

// Set only on the last step of a successful call; an early return after the camera opened leaves
// the camera installed but this flag false.
bool inUse = false;
bool microphone = false;

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

bool useRealEngines(const std::string& camera) {
  // A device or a video file; a full camera setting ("still:photo.jpg") passes as it is.
  std::string setting = camera;
  if (camera.find(':') == std::string::npos) {
    // For example, "/dev/video0" becomes "webcam:/dev/video0,front" and "walk.mp4" becomes
    // "video:walk.mp4,front".
    setting = (camera.starts_with("/dev/video") ? "webcam:" : "video:") + camera + ",front";
  }
  if (!platform::CameraSetup::install(setting)) {
    say("the camera " + camera + " does not open");
    return false;
  }
  platform::CameraAuthorization::setStatus(platform::CameraAuthorizationStatus::authorized);
  if (!platform::DlibFaceDetector::isModelInstalled()) {
    say("dlib's face landmark model is not installed (libdlib-data)");
    return false;
  }
  platform::FaceDetector::setProvider(platform::DlibFaceDetector::provider());
  platform::SpeechRecognizer::setProvider(platform::PocketsphinxSpeechRecognizer::provider());
  // Running the demo with a camera is consent enough to listen.
  platform::SpeechRecognizer::setAuthorizationStatus(
      platform::SpeechRecognizerAuthorizationStatus::authorized);
  if (auto capture = platform::AlsaAudioInput::systemCapture()) {
    platform::AudioInputSource::setSystemDefault(capture);
    microphone = true;
  } else {
    // A missing microphone does not fail the call; only the microphone flag stays false.
    say("no microphone: the spoken code cannot be heard");
  }
  say("liveness check on " + camera + " with the real face detector and speech recogniser");
  inUse = true;
  return true;
}

bool realEnginesInUse() {
  return inUse;
}

bool microphoneInUse() {
  return microphone;
}

}  // namespace vorla::examples
