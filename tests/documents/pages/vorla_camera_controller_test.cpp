/*
 * Tests VorlaCameraController against the scripted platform camera: finding the front and rear
 * cameras, preparing a capture session with one camera input and a JPEG photo output, showing the
 * preview, and delivering photos to a completion. Each test builds two cameras that share one
 * ScriptedFrameSource, picks which ones the platform lists with CameraDevice::setDevices, and then
 * drives the controller. Preparation reports back on the main queue, so tests spin the main loop
 * with prepare(). Photo completions run on a camera thread, so PhotoRecord guards what it collects
 * with a mutex and tests wait with CameraPhotoOutput::waitForCallbacks before reading it.
 */
#include "documents/pages/vorla_camera_controller.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/camera/camera_authorization.h"
#include "platform/camera/frame_source.h"
#include "tests/support/main_loop.h"

namespace vorla {
namespace {

using platform::CameraDevice;
using platform::CameraDeviceCapabilities;
using platform::CameraDevicePosition;
using platform::CameraError;
using platform::CameraPhotoOutput;
using Controller = VorlaCameraController;
using E = VorlaCameraController::CameraControllerError;

// Builds a solid BGRA frame in which only the blue byte varies, so a test can pick out its own
// frame by that value. The default 16 x 12 frame takes 16 * 12 * 4 = 768 bytes with a row stride
// of 64.
platform::PixelBuffer frame(uint8_t blue, int width = 16, int height = 12) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = blue;
    pixels[i + 1] = 60;
    pixels[i + 2] = 180;
    pixels[i + 3] = 255;
  }
  return platform::PixelBuffer::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4);
}

// What the photo completion received, from whichever thread it ran on.
struct PhotoRecord {
  // Guards all three vectors, because the completion appends to them from the photo callback
  // thread while the test reads them.
  std::mutex mutex;
  std::vector<std::optional<platform::Image>> images;
  std::vector<std::optional<Controller::Error>> errors;
  std::vector<bool> onMain;

  // Each call appends one entry to each of the three vectors, so index i of images, errors and
  // onMain always describe the same call.
  Controller::PhotoCompletion completion() {
    return [this](std::optional<platform::Image> image, std::optional<Controller::Error> error) {
      std::lock_guard lock(mutex);
      images.push_back(std::move(image));
      errors.push_back(error);
      // Records the calling thread so a test can check that photos arrive off the main thread.
      onMain.push_back(platform::DispatchQueue::isMainThread());
    };
  }
  // One entry per completion call, whether it brought an image or an error.
  size_t count() {
    std::lock_guard lock(mutex);
    return images.size();
  }
};

class VorlaCameraControllerTest : public testing::MainLoopTest {
 protected:
  // Resets camera authorization so no status set by an earlier test carries over. Both cameras
  // feed from the same source, so a pushed frame reaches whichever one the controller picks.
  void SetUp() override {
    MainLoopTest::SetUp();
    platform::CameraAuthorization::reset();
    rear = std::make_shared<CameraDevice>("rear", CameraDevicePosition::back, CameraDeviceCapabilities{},
                                          source);
    front = std::make_shared<CameraDevice>("front", CameraDevicePosition::front,
                                           CameraDeviceCapabilities::frontCamera(), source);
  }
  // Stops the session first and then waits, so no photo callback can still be running when the
  // next test resets the device list.
  void TearDown() override {
    if (auto session = controller->captureSession()) session->stopRunning();
    CameraPhotoOutput::waitForCallbacks();
    CameraDevice::setDevices({});
    MainLoopTest::TearDown();
  }

  // Prepares and runs the main queue until the completion came; answers its error.
  std::optional<Controller::Error> prepare() {
    bool done = false;
    std::optional<Controller::Error> result;
    // The completion must run on the main thread; the loop below only returns once it has.
    controller->prepare([&](std::optional<Controller::Error> error) {
      EXPECT_TRUE(platform::DispatchQueue::isMainThread());
      result = error;
      done = true;
    });
    runUntil([&] { return done; });
    return result;
  }

  // A fresh controller and cameras are made for every test; tests that need a second controller
  // call Controller::make themselves.
  std::shared_ptr<platform::ScriptedFrameSource> source = std::make_shared<platform::ScriptedFrameSource>();
  std::shared_ptr<CameraDevice> rear;
  std::shared_ptr<CameraDevice> front;
  std::shared_ptr<Controller> controller = Controller::make();
};

TEST_F(VorlaCameraControllerTest, EveryFieldStartsAbsentAndFlashIsOff) {
  EXPECT_FALSE(controller->captureSession());
  EXPECT_FALSE(controller->currentCameraPosition());
  EXPECT_FALSE(controller->frontCamera());
  EXPECT_FALSE(controller->rearCamera());
  EXPECT_FALSE(controller->photoOutput());
  EXPECT_FALSE(controller->previewLayer());
  EXPECT_FALSE(controller->hasPhotoCaptureCompletion());
  EXPECT_EQ(controller->flashMode(), platform::FlashMode::off);
}

TEST_F(VorlaCameraControllerTest, BothCamerasTheRearOneIsTheInputWithContinuousAutofocus) {
  CameraDevice::setDevices({front, rear});
  // Sets a focus mode other than continuous first, so the later check shows that preparation
  // changed it and gave the lock back.
  ASSERT_TRUE(rear->lockForConfiguration());
  rear->setFocusMode(platform::FocusMode::autoFocus);
  rear->unlockForConfiguration();

  EXPECT_FALSE(prepare());
  EXPECT_EQ(controller->currentCameraPosition(), Controller::CameraPosition::rear);
  EXPECT_EQ(controller->rearCamera(), rear);
  EXPECT_EQ(controller->frontCamera(), front);
  EXPECT_TRUE(controller->rearCameraInput());
  EXPECT_FALSE(controller->frontCameraInput());
  EXPECT_EQ(rear->focusMode(), platform::FocusMode::continuousAutoFocus);
  EXPECT_FALSE(rear->isLockedForConfiguration());

  auto session = controller->captureSession();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->isRunning());
  EXPECT_EQ(session->device(), rear);
  EXPECT_EQ(session->sessionPreset(), platform::CameraSessionPreset::high) << "no preset is chosen";
  auto output = controller->photoOutput();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->session(), session);
  // Exactly one prepared setting, and it is JPEG.
  ASSERT_EQ(output->preparedPhotoSettings().size(), 1u);
  EXPECT_EQ(output->preparedPhotoSettings()[0].codec, platform::PhotoCodec::jpeg);
}

TEST_F(VorlaCameraControllerTest, PreparationOutcomesByCameras) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<Controller::Error> error;
    std::optional<Controller::CameraPosition> position;
    bool running;
  };
  // Each case sets up the device list, then gives the expected error, the position chosen and
  // whether the session runs. Cases that fail are expected to leave no position and a stopped
  // session.
  const Case cases[] = {
      {"no camera", [] { CameraDevice::setDevices({}); }, E::noCamerasAvailable, std::nullopt, false},
      {"only a front camera", [this] { CameraDevice::setDevices({front}); }, std::nullopt,
       Controller::CameraPosition::front, true},
      {"rear camera locked by another client",
       [this] {
         CameraDevice::setDevices({rear});
         rear->setRefusesConfiguration(true);
       },
       CameraError{CameraError::Code::deviceLocked, ""}, std::nullopt, false},
      {"rear camera cannot be opened",
       [this] {
         CameraDevice::setDevices({front, rear});
         rear->setRefusesInput(true);
       },
       CameraError{CameraError::Code::deviceNotAvailable, ""}, std::nullopt, false},
      {"front camera cannot be opened",
       [this] {
         CameraDevice::setDevices({front});
         front->setRefusesInput(true);
       },
       CameraError{CameraError::Code::deviceNotAvailable, ""}, std::nullopt, false},
      {"only a telephoto camera",
       [this] {
         CameraDeviceCapabilities tele;
         tele.deviceType = platform::CameraDeviceType::builtInTelephotoCamera;
         // A back-facing telephoto camera counts as no camera at all, so the controller finds
         // nothing it will take.
         CameraDevice::setDevices(
             {std::make_shared<CameraDevice>("tele", CameraDevicePosition::back, tele, source)});
       },
       E::noCamerasAvailable, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // rear and front are shared by every case, so the refusal flags set by an earlier case are
    // cleared before the next one arranges its own.
    rear->setRefusesConfiguration(false);
    rear->setRefusesInput(false);
    front->setRefusesInput(false);
    // A fresh controller for each case, so nothing from an earlier preparation shows through.
    controller = Controller::make();
    c.arrange();

    std::optional<Controller::Error> error = prepare();
    ASSERT_EQ(error.has_value(), c.error.has_value()) << (error ? toString(*error) : "no error");
    if (c.error) {
      // Camera errors are compared by code alone, since the expected ones carry an empty message.
      if (const auto* camera = std::get_if<CameraError>(&*error)) {
        EXPECT_EQ(camera->code, std::get<CameraError>(*c.error).code)
            << "the camera's own error passes through";
      } else {
        EXPECT_EQ(*error, *c.error);
      }
    }
    EXPECT_EQ(controller->currentCameraPosition(), c.position);
    auto session = controller->captureSession();
    ASSERT_TRUE(session) << "a session is made even when preparation fails";
    EXPECT_EQ(session->isRunning(), c.running);
    // When preparation fails, a session still exists, yet showing the preview reports the session
    // missing and adds no layer to the view.
    if (!c.running) {
      auto view = std::make_shared<platform::View>(platform::Rect{0, 0, 100, 50});
      const std::optional<Controller::Error> preview = controller->displayPreview(view);
      ASSERT_TRUE(preview);
      EXPECT_EQ(*preview, Controller::Error{E::captureSessionIsMissing});
      EXPECT_TRUE(view->layer()->sublayers().empty());
    }
    // Stops each session so the next case starts with no camera running.
    session->stopRunning();
  }
}

TEST_F(VorlaCameraControllerTest, InputRefusedBySessionFailsOnlyForTheFrontCamera) {
  // A session takes one camera input, so running the input step again meets a refusal.
  CameraDevice::setDevices({front});
  ASSERT_FALSE(prepare());
  ASSERT_EQ(controller->currentCameraPosition(), Controller::CameraPosition::front);
  // After preparation the front camera's input is already in the session, so adding it again is
  // refused and reported as inputsAreInvalid.
  EXPECT_EQ(controller->configureDeviceInputs(), Controller::Error{E::inputsAreInvalid});

  auto withRear = Controller::make();
  // The front-camera controller is kept in withRear only so that its session can be stopped at the
  // end; TearDown stops the session of controller alone.
  std::swap(controller, withRear);
  CameraDevice::setDevices({rear});
  ASSERT_FALSE(prepare());
  const auto firstInput = controller->rearCameraInput();
  EXPECT_FALSE(controller->configureDeviceInputs()) << "a refused rear input is no error";
  EXPECT_EQ(controller->currentCameraPosition(), Controller::CameraPosition::rear);
  // A repeated rear input step still makes a new input object, yet the session keeps a single
  // input and no error comes back.
  EXPECT_NE(controller->rearCameraInput(), firstInput);
  EXPECT_EQ(controller->captureSession()->inputs().size(), 1u);
  withRear->captureSession()->stopRunning();
}

TEST_F(VorlaCameraControllerTest, StepsWithoutASessionReportItMissing) {
  CameraDevice::setDevices({rear});
  EXPECT_EQ(controller->configureDeviceInputs(), Controller::Error{E::captureSessionIsMissing});
  EXPECT_EQ(controller->configurePhotoOutput(), Controller::Error{E::captureSessionIsMissing});
  // Finding cameras works before preparation, while the input and output steps need a session.
  EXPECT_FALSE(controller->configureCaptureDevices()) << "finding cameras needs no session";
  EXPECT_EQ(controller->rearCamera(), rear);
}

TEST_F(VorlaCameraControllerTest, PreviewGoesBelowEverythingOverTheViewsFrameInLandscape) {
  CameraDevice::setDevices({rear});
  ASSERT_FALSE(prepare());
  auto view = std::make_shared<platform::View>(platform::Rect{10, 20, 300, 200});
  auto existing = std::make_shared<platform::Layer>();
  view->layer()->addSublayer(existing);

  // The preview goes in at index 0, below the layer the view already had.
  ASSERT_FALSE(controller->displayPreview(view));
  auto layer = controller->previewLayer();
  ASSERT_TRUE(layer);
  ASSERT_EQ(view->layer()->sublayers().size(), 2u);
  EXPECT_EQ(view->layer()->sublayers()[0], layer);
  // The origin (10, 20) shows the frame is taken from the view's frame; its bounds would start at
  // (0, 0).
  EXPECT_EQ(layer->frame(), (platform::Rect{10, 20, 300, 200})) << "the view's frame, not its bounds";
  EXPECT_EQ(layer->videoGravity(), platform::VideoGravity::resizeAspectFill);
  ASSERT_TRUE(layer->connection());
  EXPECT_EQ(layer->connection()->videoOrientation(), platform::VideoOrientation::landscapeRight);
  EXPECT_EQ(layer->session(), controller->captureSession());
}

TEST_F(VorlaCameraControllerTest, PhotoArrivesAsAnImageOffTheMainThread) {
  CameraDevice::setDevices({rear});
  ASSERT_FALSE(prepare());
  // The frame is pushed before the request, so the photo can be taken at once.
  source->push(frame(200), 0.5);
  PhotoRecord record;
  controller->captureImage(record.completion());
  CameraPhotoOutput::waitForCallbacks();

  std::lock_guard lock(record.mutex);
  ASSERT_EQ(record.images.size(), 1u);
  EXPECT_FALSE(record.errors[0]);
  EXPECT_FALSE(record.onMain[0]);
  ASSERT_TRUE(record.images[0]);
  EXPECT_EQ(record.images[0]->pixelWidth(), 16);
  EXPECT_EQ(record.images[0]->pixelHeight(), 12);
  // (8, 6) is the centre of the 16 x 12 frame. The tolerance of 8 around blue 200 leaves room for
  // small changes when the photo is encoded and decoded.
  EXPECT_NEAR(record.images[0]->pixelAt(8, 6).b, 200, 8);
  // The controller keeps the completion after calling it; it is not cleared once the photo is
  // delivered.
  EXPECT_TRUE(controller->hasPhotoCaptureCompletion()) << "the completion stays stored";
}

TEST_F(VorlaCameraControllerTest, PhotoFailuresReachTheCompletion) {
  struct Case {
    const char* name;
    std::function<void(CameraPhotoOutput&)> arrange;
    Controller::Error error;
  };
  // A camera error passes through to the completion unchanged, message included.
  const CameraError injected{CameraError::Code::injected, "Sensor fault"};
  const Case cases[] = {
      {"camera error", [&](auto& o) { o.failNextCapture(injected); }, injected},
      {"no data", [](auto& o) { o.replaceNextPhotoData(std::nullopt); }, E::unknown},
      {"data that is no picture",
       [](auto& o) {
         o.replaceNextPhotoData(std::vector<uint8_t>{1, 2, 3});
       },
       E::unknown},
  };
  CameraDevice::setDevices({rear});
  ASSERT_FALSE(prepare());
  // One frame serves every case, since each capture reads the source's latest frame.
  source->push(frame(10), 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each arrange call changes only the next capture on the controller's photo output.
    c.arrange(*controller->photoOutput());
    PhotoRecord record;
    controller->captureImage(record.completion());
    CameraPhotoOutput::waitForCallbacks();
    std::lock_guard lock(record.mutex);
    ASSERT_EQ(record.images.size(), 1u);
    EXPECT_FALSE(record.images[0]);
    // Missing data and bytes that do not decode both come back as unknown, with no image.
    EXPECT_EQ(record.errors[0], c.error);
  }
}

TEST_F(VorlaCameraControllerTest, NoPhotoAndNoCompletionWithoutARunningSession) {
  PhotoRecord record;
  controller->captureImage(record.completion());  // before preparation
  // Before preparation there is no output, so the request is dropped without storing its
  // completion.
  EXPECT_FALSE(controller->hasPhotoCaptureCompletion());

  CameraDevice::setDevices({rear});
  ASSERT_FALSE(prepare());
  controller->captureSession()->stopRunning();
  controller->captureImage(record.completion());
  CameraPhotoOutput::waitForCallbacks();
  // Draining both the photo callbacks and the main queue makes sure that no late call is missed.
  mainQueue().runUntilIdle();
  EXPECT_EQ(record.count(), 0u);
  EXPECT_FALSE(controller->hasPhotoCaptureCompletion());
}

TEST_F(VorlaCameraControllerTest, TwoRequestsBeforeTheFirstPhotoBothGoToTheSecondCompletion) {
  CameraDevice::setDevices({rear});
  ASSERT_FALSE(prepare());
  // No frame yet: both requests wait for the first one.
  PhotoRecord first;
  PhotoRecord second;
  // The controller keeps a single completion, so the second request replaces the first before any
  // photo arrives. Both photos then call the second completion, so it counts 2 and the first
  // counts 0.
  controller->captureImage(first.completion());
  controller->captureImage(second.completion());
  source->push(frame(90), 0.1);
  CameraPhotoOutput::waitForCallbacks();
  EXPECT_EQ(first.count(), 0u);
  EXPECT_EQ(second.count(), 2u);
}

TEST_F(VorlaCameraControllerTest, APhotoThatComesAtOnceFindsItsCompletion) {
  // Photos race the request: each completion is in place before its photo is asked for.
  CameraDevice::setDevices({rear});
  ASSERT_FALSE(prepare());
  source->push(frame(50), 0.0);
  constexpr int kPhotos = 20;
  std::vector<std::unique_ptr<PhotoRecord>> records;
  // Each completion is stored before its photo is asked for, so a photo taken at once still finds
  // a completion; photos that land after a later request go to that later completion.
  for (int i = 0; i < kPhotos; ++i) {
    records.push_back(std::make_unique<PhotoRecord>());
    controller->captureImage(records.back()->completion());
  }
  CameraPhotoOutput::waitForCallbacks();
  size_t total = 0;
  for (auto& r : records) total += r->count();
  EXPECT_EQ(total, static_cast<size_t>(kPhotos)) << "no photo went missing";
  // The last completion is in place for at least the last photo, so it must have received one or
  // more.
  EXPECT_GE(records.back()->count(), 1u);
}

TEST_F(VorlaCameraControllerTest, ANewPreparationReplacesTheSessionWithoutStoppingTheOldOne) {
  CameraDevice::setDevices({rear});
  ASSERT_FALSE(prepare());
  auto first = controller->captureSession();
  ASSERT_FALSE(prepare());
  auto second = controller->captureSession();
  EXPECT_NE(first, second);
  // The first session stays running after it is replaced, so the test stops it itself; TearDown
  // only stops the current one.
  EXPECT_TRUE(first->isRunning());
  first->stopRunning();
}

TEST_F(VorlaCameraControllerTest, ErrorsReadByTheirNames) {
  EXPECT_EQ(toString(E::noCamerasAvailable), "noCamerasAvailable");
  EXPECT_EQ(toString(E::captureSessionIsMissing), "captureSessionIsMissing");
  EXPECT_EQ(toString(E::inputsAreInvalid), "inputsAreInvalid");
  EXPECT_EQ(toString(E::unknown), "unknown");
  // A camera error's text includes its message.
  EXPECT_NE(toString(CameraError{CameraError::Code::deviceLocked, "busy"}).find("busy"), std::string::npos);
}

}  // namespace
}  // namespace vorla
