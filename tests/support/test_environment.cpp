#include "tests/support/test_environment.h"

#include <gtest/gtest.h>

#include "documents/vorla_documents.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/console/console.h"
#include "platform/face/face_detector.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/motion/motion_manager.h"
#include "platform/ui/application.h"
#include "platform/ui/feedback_generator.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "service/vorla.h"
#include "service/vorla_close_journey.h"
#include "service/vorla_comply.h"
#include "service/vorla_countries.h"
#include "service/vorla_kyc.h"
#include "liveness/vorla_liveness_check.h"
#include "service/vorla_products.h"

namespace vorla::testing {
namespace {

platform::ProgrammingErrorHandler failingHandler() {
  return [](const std::string& message) { ADD_FAILURE() << "programming error: " << message; };
}

void resetMainQueue() {
  auto& queue = platform::DispatchQueue::main();
  queue.reset();
  queue.setManualClock(true);
  // Driving the queue (with nothing in it) makes this thread the main thread again, in case an
  // earlier test drove it from another one.
  queue.runUntilIdle();
}

void resetVorla() {
  Vorla& vorla = Vorla::shared();
  vorla.setDelegate(nullptr);
  vorla.setServerKey("");
  vorla.setServerURLString("");
  vorla.setNeedsLogging(false);
  vorla.setKeyIsValid(false);
  vorla.setJourneyType(std::nullopt);
  vorla.setJourneySession(std::nullopt);
  vorla.setJourneyGuid(std::nullopt);
  vorla.setKycId(-1);
  vorla.setIsOCREnabled(false);
  vorla.setScannedDocuments(std::nullopt);
  vorla.setLivenessImage(std::nullopt);
  vorla.setLivenessImageId(std::nullopt);
  vorla.setImagesIds(std::nullopt);
}

void resetFeatures() {
  Vorla::countries()->setDelegate(nullptr);
  Vorla::product()->setDelegate(nullptr);
  Vorla::kyc()->setDelegate(nullptr);
  Vorla::comply()->setDelegate(nullptr);
  Vorla::closeJourney()->setDelegate(nullptr);
  Vorla::documentsCheck()->resetForTesting();
  Vorla::livenessCheck()->setDelegate(nullptr);
}

void resetUserInterface() {
  platform::Application::shared().reset();
  platform::Application::shared().setIdleTimerDisabled(false);
  platform::TransitionLog::clear();
  platform::HapticLog::clear();
  platform::DeviceOrientationState::reset();
  platform::Screen::main().setBounds(
      {0, 0, platform::Screen::kDefaultWidth, platform::Screen::kDefaultHeight});
  platform::Screen::main().setScale(platform::Screen::kDefaultScale);
}

void resetDevices() {
  // No camera (and so no frame source), authorised as a desktop is, no accelerometer, no face model.
  platform::CameraDevice::setDevices({});
  platform::CameraAuthorization::reset();
  platform::ScriptedAccelerometer::install(nullptr);
  platform::FaceDetector::setProvider({});
}

}  // namespace

void installFailingProgrammingErrorHandler() {
  platform::setProgrammingErrorHandler(failingHandler());
}

TestEnvironment::TestEnvironment()
    : scenes_(SceneRegistry::scenes()),
      previousHandler_(platform::setProgrammingErrorHandler(failingHandler())) {
  resetGlobals();
}

TestEnvironment::~TestEnvironment() {
  platform::DispatchQueue::main().runUntilIdle();
  resetGlobals();
  // Scenes a test registered or replaced go; the ones registered before it come back.
  SceneRegistry::restoreScenes(std::move(scenes_));
  platform::setProgrammingErrorHandler(std::move(previousHandler_));
}

void TestEnvironment::resetGlobals() {
  // Closing windows may post work, so the queue is emptied after it.
  resetUserInterface();
  resetMainQueue();
  resetVorla();
  resetFeatures();
  resetDevices();
  platform::Console::setSink({});
}

}  // namespace vorla::testing
