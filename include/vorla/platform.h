#pragma once

// The platform layer's host-facing part: what a Linux host sets up around the library and how it
// drives it. Everything else under platform/ is the library's own and is not installed.
//
//   main queue      DispatchQueue::main(): run() on the host's main thread, or runUntilIdle() from
//                   another event loop, waking at nextDueTime() or when the wake-up handler calls
//   camera          CameraSetup::install("still:photo.jpg" | "folder:DIR" | "video:clip.mp4" |
//                   "webcam:/dev/video0" | "scripted" | "none"); without it the library reads
//                   VORLA_CAMERA at its first camera lookup. CameraAuthorization: the user's answer.
//   face detector   FaceDetector::setProvider(DlibFaceDetector::provider()) for the real detector
//                   (libdlib-data's model), or a ScriptedFaceDetector's answers for tests
//   speech          SpeechRecognizer::setProvider(PocketsphinxSpeechRecognizer::provider()),
//                   SpeechRecognizer::setAuthorizationStatus(), and the microphone:
//                   AudioInputSource::setSystemDefault(AlsaAudioInput::systemCapture())
//   screens         Application::shared().keyWindow(); ViewRenderer::render()/writePNG() draw a
//                   window with what is presented on it; Window::tap()/sendTouch() are a finger;
//                   WindowDisplay::open() shows the key window on the desktop (SDL2) and drives
//                   the main queue from the window's event loop
//   identity        Device::setApplicationIdentifier() names the host in every journey
//   bundle          Bundle::main().registerImage() or setResourceDirectory(): the host's images
//                   that the screens look up by name (the camera page's "cameraCapture", ...)

// Main queue.
#include "platform/dispatch/dispatch_queue.h"

// Camera: the source of frames and the permission.
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_setup.h"

// Face detector and speech recogniser: interfaces, the real engines and the scripted ones.
#include "platform/audio/alsa_audio_input.h"
#include "platform/audio/audio_engine.h"
#include "platform/audio/scripted_audio_input.h"
#include "platform/face/dlib_face_detector.h"
#include "platform/face/face_detector.h"
#include "platform/face/scripted_face_detector.h"
#include "platform/speech/pocketsphinx_speech_recognizer.h"
#include "platform/speech/scripted_speech_recognizer.h"
#include "platform/speech/speech_recognizer.h"

// Screens: windows, drawing them, touching them.
#include "platform/graphics/view_renderer.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/ui/window_display.h"

// The host application: its identifier and its bundle's resources.
#include "platform/device/device.h"
#include "platform/ui/bundle.h"
