/*
 * Drives the liveness check screen end to end through scripted platform doubles. A frame source
 * stands in for the front camera, and a detector answers each frame only when the test calls
 * answerNext. A manual listener holds the spoken-code verdicts, and the main queue's clock only
 * moves when it is advanced. The fixture's helpers chain as show, then frame and answer (or see,
 * which does both), then pass, which feeds the face a step needs. Every answer is followed by
 * draining the main queue, so the screen's reaction can be seen before the next assertion.
 */
#include "liveness/liveness_check_view_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/frame_source.h"
#include "platform/face/dlib_face_detector.h"
#include "platform/face/scripted_face_detector.h"
#include "platform/ui/window.h"
#include "tests/liveness/liveness_test_support.h"
#include "tests/platform/camera_test_support.h"
#include "tests/support/face_portraits.h"
#include "tests/support/main_loop.h"

namespace vorla::testing {
namespace {

using D = DetectionOptions;
using platform::FaceDetectionResult;

// Exact strings the screen shows or reports. The first prompt and the one-face error differ only
// in their last words, so tests compare whole texts.
const std::string kFirstPrompt = "Make sure there is only one Face in the camera";
const std::string kTimeEnded = "Time ended, please perform the required action before the time ends";
const std::string kOneFaceOnly = "Make sure there is only one Face in the camera frame";

// Delegate double that logs each callback as a tagged string in arrival order, so tests can
// compare whole event sequences; denial errors and the last photo are kept for closer checks.
class RecordingScreenDelegate final : public LivenessCheckDelegate {
 public:
  void didDenyCameraAccess(const VorlaError& error) override {
    events.push_back("denied:" + error.errorString);
    errors.push_back(error);
  }
  void didCancelLiveness() override { events.push_back("cancel"); }
  void didFailLivenessStep(const std::string& errorMessage) override {
    events.push_back("fail:" + errorMessage);
  }
  void didCaptureLivenessImage(const platform::Image& image) override {
    events.push_back("photo");
    photo = image;
  }

  std::vector<std::string> events;
  std::vector<VorlaError> errors;
  std::optional<platform::Image> photo;
};

// The liveness screen presented over a root in a key window, its front camera fed frame by frame,
// a detector that answers when the test says, a spoken-code judge the test drives, the manual clock.
class LivenessScreenTest : public MainLoopTest {
 public:
  // Installs a single front camera backed by the scripted source and routes every detector request
  // to the shared scripted detector, recording the options each request carried. The window is
  // made key before any test presents, so presentation has a visible root.
  void SetUp() override {
    MainLoopTest::SetUp();
    camera = std::make_shared<platform::ScriptedFrameSource>();
    platform::CameraDevice::setDevices({std::make_shared<platform::CameraDevice>(
        "front", platform::CameraDevicePosition::front, platform::CameraDeviceCapabilities::frontCamera(),
        camera)});
    platform::FaceDetector::setProvider([this](const platform::FaceDetectorOptions& options) {
      askedOptions.push_back(options);
      return detector;
    });
    window = std::make_shared<platform::Window>();
    root = std::make_shared<platform::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }

  void TearDown() override {
    // The delegate is detached before the screen is released, so nothing the screen does while
    // going away lands in the recorder.
    if (screen) screen->setDelegate(nullptr);
    screen.reset();
    root.reset();
    window.reset();
    MainLoopTest::TearDown();
  }

  // Presents a screen with the steps in the given order and waits for its camera to run.
  void show(std::vector<D> steps, std::optional<bool> sorted = true) {
    // The steps and the sorted flag are assigned before present, so they are in place when
    // presenting and draining the queue loads the screen.
    screen = LivenessCheckViewController::make(listener);
    screen->arrayOfDetectOptions = std::move(steps);
    screen->isDetectionOptionsSorted = sorted;
    screen->setDelegate(delegate);
    root->present(screen, false);
    mainQueue().runUntilIdle();
    // The camera is awaited only when access is granted; the denial test sets other statuses and
    // expects the camera never to start.
    if (platform::CameraAuthorization::status() == platform::CameraAuthorizationStatus::authorized)
      waitForCamera();
  }

  void waitForCamera() {
    ASSERT_TRUE(runUntil([&] { return camera->isStarted(); }));
  }

  // One camera frame, 0.2 s after the last one (the screen's rate); false when the camera is off.
  bool frame() {
    // Stamps step by 0.2 s, matching the 5 fps the loading test expects, so no frame falls inside
    // the screen's thinning. The tag keeps frames distinct, and the 6 and 8 reappear in the photo
    // as Size{8, 6}.
    time += 0.2;
    return camera->push(platform::testing::taggedFrame(++tag, 6, 8), time);
  }

  // The detector's answer to the oldest frame it holds.
  void answer(std::vector<platform::Face> faces) {
    // answerNext is false when the detector holds no pending frame, so this assertion catches a
    // frame the screen dropped or never sent.
    ASSERT_TRUE(detector->answerNext(FaceDetectionResult::found(std::move(faces))));
    mainQueue().runUntilIdle();
  }

  // A frame and its answer.
  void see(std::vector<platform::Face> faces) {
    ASSERT_TRUE(frame());
    answer(std::move(faces));
  }
  void see(const platform::Face& face) { see(std::vector<platform::Face>{face}); }

  // The face that passes the step.
  static platform::Face passing(D step) {
    // Each challenge face differs from makeFace's open-eyed, straight, unsmiling default: both
    // eyes low for blink, a yaw of 36 or -36 for the turns, a high smile probability for smile.
    // The one-face check and the spoken code need only a plain face.
    switch (step) {
      case D::blink:
        return makeFace(0.1, 0.2);
      case D::lookLeft:
        return makeFace(0.9, 0.9, 0.1, 36);
      case D::lookRight:
        return makeFace(0.9, 0.9, 0.1, -36);
      case D::smile:
        return makeFace(0.9, 0.9, 0.95);
      case D::singleFaceDetect:
      case D::speechRecognition:
        return makeFace();
    }
    // Reached only for a value outside the listed cases; keeps every path returning a face.
    return makeFace();
  }

  // Passes the current step as a user would.
  void pass(D step) {
    if (step == D::blink) see(passing(step));  // the first closed-eyes frame only arms the step
    see(passing(step));
    // The spoken-code step hands the listener a verdict callback. Passing means calling the latest
    // one with true and then letting the screen react on the main queue.
    if (step == D::speechRecognition) {
      ASSERT_FALSE(listener->verdicts.empty());
      listener->verdicts.back()(true);
      mainQueue().runUntilIdle();
    }
  }

  // A label with no text compares as the empty string.
  std::string text(const std::shared_ptr<platform::Label>& label) const { return label->text().value_or(""); }

  std::shared_ptr<platform::ScriptedFrameSource> camera;
  // One detector instance serves every provider request, so processedCount keeps counting across
  // restarts after the error panel.
  std::shared_ptr<platform::ScriptedFaceDetector> detector =
      std::make_shared<platform::ScriptedFaceDetector>();
  // Every options record the screen handed to the provider, in order; tests expect exactly one
  // when access is granted, none when it is denied.
  std::vector<platform::FaceDetectorOptions> askedOptions;
  std::shared_ptr<ManualSpokenCodeListener> listener = std::make_shared<ManualSpokenCodeListener>();
  std::shared_ptr<RecordingScreenDelegate> delegate = std::make_shared<RecordingScreenDelegate>();
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ViewController> root;
  std::shared_ptr<LivenessCheckViewController> screen;
  // Timestamp of the last pushed frame in seconds; one test rewinds it to mimic a camera whose
  // clock restarts.
  double time = 0;
  int tag = 0;
};

TEST_F(LivenessScreenTest, LoadingConnectsTheOutletsAndStartsDetectorAndCamera) {
  show({D::blink});
  // Loading leaves all three overlays hidden and shows the first prompt.
  EXPECT_TRUE(screen->blurryView->isHidden());
  EXPECT_TRUE(screen->errorView->isHidden());
  EXPECT_TRUE(screen->faceBlurView->isHidden());
  EXPECT_EQ(screen->errorOkButton->currentTitle(), "Ok");
  EXPECT_EQ(text(screen->keepSteadyLabel), "Keep Steady, Don't move a lot");
  EXPECT_EQ(text(screen->requestLabel), kFirstPrompt);

  // The detector is asked for with the screen's own options, not the record's defaults.
  ASSERT_EQ(askedOptions.size(), 1u);
  EXPECT_EQ(askedOptions[0].performanceMode, platform::FaceDetectorPerformanceMode::accurate);
  EXPECT_EQ(askedOptions[0].landmarkMode, platform::FaceDetectorLandmarkMode::all);
  EXPECT_EQ(askedOptions[0].classificationMode, platform::FaceDetectorClassificationMode::all);
  EXPECT_DOUBLE_EQ(askedOptions[0].minFaceSize, 0.1);

  // The capture runs at 5 fps on its own queue, in portrait, dropping late frames. Its preview
  // layer must be a sublayer of the camera view and fill its bounds exactly.
  auto capture = screen->videoCapture();
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->fps(), 5);
  EXPECT_EQ(capture->queue()->label(), "camera.queue");
  EXPECT_TRUE(capture->isRunning());
  EXPECT_EQ(capture->captureSession()->device()->position(), platform::CameraDevicePosition::front);
  ASSERT_TRUE(capture->videoOutput()->connection());
  EXPECT_EQ(capture->videoOutput()->connection()->videoOrientation(), platform::VideoOrientation::portrait);
  EXPECT_TRUE(capture->videoOutput()->alwaysDiscardsLateVideoFrames());
  auto layer = capture->previewLayer();
  ASSERT_TRUE(layer);
  const auto& sublayers = screen->cameraView->layer()->sublayers();
  EXPECT_NE(std::find(sublayers.begin(), sublayers.end(), layer), sublayers.end());
  EXPECT_EQ(layer->frame(), screen->cameraView->bounds());
  EXPECT_EQ(layer->videoGravity(), platform::VideoGravity::resizeAspect);

  // The blur under the error panel is added from the main queue, once.
  EXPECT_EQ(screen->blurryView->subviews().size(), 1u);
  // Loading alone reports nothing to the delegate.
  EXPECT_TRUE(delegate->events.empty());
}

TEST_F(LivenessScreenTest, ThePresetFollowsTheNotchAndTheModel) {
  struct Case {
    bool safeArea;
    const char* model;
    platform::CameraSessionPreset preset;
  };
  const Case cases[] = {
      {true, "iPhone 13 Pro", platform::CameraSessionPreset::hd1920x1080},
      {true, "iPhone X", platform::CameraSessionPreset::vga640x480},
      {true, "iPhone XS", platform::CameraSessionPreset::hd1920x1080},
      {false, "iPhone 13 Pro", platform::CameraSessionPreset::vga640x480},
      {false, "iPhone X", platform::CameraSessionPreset::vga640x480},
  };
  // sessionPreset is checked as a pure function of notch and model name. In these cases only a
  // notch with the 13 Pro or XS name gives 1080p, and "iPhone X" stays at VGA even with a notch.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.safeArea ? " with notch" : " without"));
    EXPECT_EQ(LivenessCheckViewController::sessionPreset(c.safeArea, c.model), c.preset);
  }
  // A top inset of exactly 24 points is no notch.
  window->setSafeAreaInsets({24, 0, 0, 0});
  // Empty steps suffice here, since only the preset the screen picked is read.
  show({});
  EXPECT_EQ(screen->videoCapture()->captureSession()->sessionPreset(),
            platform::CameraSessionPreset::vga640x480);
}

TEST_F(LivenessScreenTest, EachChallengeOrderRunsToThePhoto) {
  struct Case {
    const char* name;
    std::vector<D> host;
    std::vector<D> steps;
  };
  // The host's list becomes the screen's sequence. In every case singleFaceDetect comes first and
  // smile comes last, even when the host listed smile earlier, and the other steps keep the host's
  // order.
  const Case cases[] = {
      {"every face challenge",
       {D::lookRight, D::blink, D::smile, D::lookLeft},
       {D::singleFaceDetect, D::lookRight, D::blink, D::lookLeft, D::smile}},
      {"spoken code in between",
       {D::speechRecognition, D::lookLeft},
       {D::singleFaceDetect, D::speechRecognition, D::lookLeft, D::smile}},
      {"nothing asked", {}, {D::singleFaceDetect, D::smile}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh delegate per case, so each case's events start empty; the previous screen is
    // dismissed at the end of the loop body.
    delegate = std::make_shared<RecordingScreenDelegate>();
    show(c.host);
    ASSERT_EQ(screen->sequence()->detectionOptions(), c.steps);
    // Numbering leaves out the opening one-face check: five steps show Step 1/4 up to Step 4/4,
    // and the first step is passed without a label check.
    const size_t challenges = c.steps.size() - 1;
    for (size_t k = 0; k < c.steps.size(); ++k) {
      if (k > 0) {
        EXPECT_EQ(text(screen->stepNumberLabel),
                  "Step " + std::to_string(k) + "/" + std::to_string(challenges));
        EXPECT_EQ(text(screen->requestLabel),
                  stepPrompt(c.steps[k], screen->sequence()->randomStr().value_or("")));
        // The spoken-code step gets a 30 s countdown, every face challenge 10 s.
        EXPECT_EQ(text(screen->timerLabel), c.steps[k] == D::speechRecognition ? "30" : "10");
      }
      pass(c.steps[k]);
    }
    EXPECT_EQ(text(screen->requestLabel), "Liveness check completed successfully");
    EXPECT_TRUE(screen->stepNumberLabel->isHidden());
    EXPECT_TRUE(screen->timerLabel->isHidden());
    // Recorded so the test can check that the photo frame never reaches the detector.
    const size_t analysed = detector->processedCount();

    // The next frame becomes the photo: the camera stops at once, the photo comes 0.4 s later.
    ASSERT_TRUE(frame());
    EXPECT_FALSE(camera->isStarted());
    EXPECT_FALSE(frame());
    // At 0.39 s nothing is delivered yet; the last 0.01 s crosses the 0.4 s photo delay.
    mainQueue().advance(0.39);
    EXPECT_TRUE(delegate->events.empty());
    mainQueue().advance(0.01);
    mainQueue().runUntilIdle();
    ASSERT_EQ(delegate->events, std::vector<std::string>{"photo"});
    ASSERT_TRUE(delegate->photo);
    EXPECT_EQ(delegate->photo->size(), (platform::Size{8, 6}));
    EXPECT_EQ(detector->processedCount(), analysed);
    // The screen keeps the captured image, the same size as the one handed over.
    EXPECT_EQ(screen->currentImage()->size(), delegate->photo->size());
    root->dismiss(false);
    mainQueue().runUntilIdle();
  }
}

TEST_F(LivenessScreenTest, TwoPhotoFramesAtOnceGiveOnePhoto) {
  show({});
  pass(D::singleFaceDetect);
  pass(D::smile);
  const auto buffer = platform::testing::taggedFrame(7);
  // Two photo frames racing in from the frame queue and another thread.
  std::thread other([&] { screen->didOutputFrame(buffer); });
  screen->videoCapture()->queue()->sync([&] { screen->didOutputFrame(buffer); });
  other.join();
  // One second covers the photo delay for both racing frames, yet only one photo may come out.
  mainQueue().advance(1.0);
  mainQueue().runUntilIdle();
  EXPECT_EQ(delegate->events, std::vector<std::string>{"photo"});
}

TEST_F(LivenessScreenTest, ACountdownRunsOutShowsTheErrorPanelAndOkStartsAgain) {
  show({D::blink, D::lookLeft});
  pass(D::singleFaceDetect);
  // After nine of the ten seconds the timer reads 1 and the panel is still hidden.
  mainQueue().advance(9.0);
  EXPECT_EQ(text(screen->timerLabel), "1");
  EXPECT_TRUE(screen->errorView->isHidden());
  mainQueue().advance(1.0);
  EXPECT_EQ(text(screen->timerLabel), "0");
  // At zero the time-out is reported twice, the panel opens with the same text, and the prompt
  // goes back to the first step.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"fail:" + kTimeEnded, "fail:" + kTimeEnded}));
  EXPECT_FALSE(screen->errorView->isHidden());
  EXPECT_FALSE(screen->blurryView->isHidden());
  EXPECT_EQ(text(screen->errorLabel), kTimeEnded);
  EXPECT_EQ(text(screen->requestLabel), kFirstPrompt);
  // The camera stopped with the error: no frame arrives behind the panel.
  EXPECT_FALSE(screen->videoCapture()->isRunning());
  EXPECT_FALSE(frame());
  // Thirty more seconds bring no further report, so no countdown runs behind the panel.
  mainQueue().advance(30.0);
  EXPECT_EQ(delegate->events.size(), 2u);

  screen->errorOkButton->simulateTap();
  EXPECT_TRUE(screen->errorView->isHidden());
  EXPECT_TRUE(screen->blurryView->isHidden());
  waitForCamera();
  // After Ok the sequence starts again at the one-face check; one plain face leads to Step 1/3,
  // since the host's two steps plus smile make three challenges.
  see(makeFace());
  EXPECT_EQ(text(screen->stepNumberLabel), "Step 1/3");
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::blink));
  // The blink was armed in the first attempt of the step only; this one needs two frames again.
  pass(D::blink);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::lookLeft));
}

TEST_F(LivenessScreenTest, FailuresAndStartsOver) {
  show({D::blink, D::lookLeft});

  // A detector error changes nothing.
  ASSERT_TRUE(frame());
  // A failed detection counts as no answer: no step completes and the delegate hears nothing, as
  // the single later event shows.
  ASSERT_TRUE(detector->answerNext(FaceDetectionResult::failed("no model")));
  mainQueue().runUntilIdle();
  EXPECT_EQ(screen->sequence()->completedSteps().size(), 0u);

  // Two passed steps, then no face: a quiet start over with one report and no panel.
  pass(D::singleFaceDetect);
  pass(D::blink);
  see(std::vector<platform::Face>{});
  EXPECT_EQ(delegate->events, std::vector<std::string>{"fail:Please don't move during the Liveness check"});
  EXPECT_TRUE(screen->errorView->isHidden());
  EXPECT_TRUE(screen->videoCapture()->isRunning());
  EXPECT_EQ(text(screen->requestLabel), kFirstPrompt);

  // Two faces: reported twice, then the panel.
  delegate->events.clear();
  pass(D::singleFaceDetect);
  see({makeFace(), makeFace()});
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"fail:" + kOneFaceOnly, "fail:" + kOneFaceOnly}));
  EXPECT_FALSE(screen->errorView->isHidden());
  EXPECT_EQ(text(screen->errorLabel), kOneFaceOnly);
}

TEST_F(LivenessScreenTest, ACameraWhoseTimesStartAgainAfterOkIsAnalysedAtOnce) {
  show({D::lookLeft});
  // Ten seconds of frames before the error.
  for (int i = 0; i < 50; ++i) see(makeFace());
  see({makeFace(), makeFace()});
  ASSERT_FALSE(screen->errorView->isHidden());
  screen->errorOkButton->simulateTap();
  waitForCamera();
  // The camera numbers its frames from 0 again.
  time = -0.2;
  const size_t analysed = detector->processedCount();
  see(makeFace());
  EXPECT_EQ(detector->processedCount(), analysed + 1);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::lookLeft));
  // And it is still thinned to the screen's rate from there.
  time = 0.05;
  ASSERT_TRUE(camera->push(platform::testing::taggedFrame(++tag, 6, 8), time));
  EXPECT_EQ(detector->processedCount(), analysed + 1);
  see(passing(D::lookLeft));
  see(passing(D::smile));
  // With lookLeft and the appended smile passed, the sequence waits for its photo frame.
  EXPECT_TRUE(screen->sequence()->needToTakePhoto());
}

TEST_F(LivenessScreenTest, AnAnswerAboutAFrameFromBeforeTheErrorIsDropped) {
  show({D::lookLeft});
  pass(D::singleFaceDetect);
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());  // its answer comes late
  // Two faces answer the older frame and raise the panel while the newer frame's answer is still
  // pending.
  answer({makeFace(), makeFace()});
  screen->errorOkButton->simulateTap();
  waitForCamera();
  // The late answer would pass the look-left step of the attempt that failed.
  answer({passing(D::lookLeft)});
  EXPECT_EQ(text(screen->requestLabel), kFirstPrompt);
  EXPECT_TRUE(screen->sequence()->completedSteps().empty());
}

TEST_F(LivenessScreenTest, WithoutCameraAccessNothingStartsAndCloseStillWorks) {
  for (const auto status :
       {platform::CameraAuthorizationStatus::denied, platform::CameraAuthorizationStatus::restricted,
        platform::CameraAuthorizationStatus::notDetermined}) {
    SCOPED_TRACE(platform::toString(status));
    delegate = std::make_shared<RecordingScreenDelegate>();
    askedOptions.clear();
    // Each status other than authorized is expected to be handled as a denial.
    platform::CameraAuthorization::setStatus(status);
    show({D::blink});
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].error, VorlaErrorEnum::cameraAccessDenied);
    EXPECT_EQ(delegate->errors[0].errorString, "Camera access denied");
    EXPECT_FALSE(screen->videoCapture());
    EXPECT_TRUE(askedOptions.empty());
    EXPECT_FALSE(camera->isStarted());
    // The prompt stays empty because the sequence never started.
    EXPECT_EQ(text(screen->requestLabel), "");
    // Twenty seconds bring no further event, so no countdown was started.
    mainQueue().advance(20.0);
    EXPECT_EQ(delegate->events.size(), 1u);
    // Nobody asked for access: the screen only reports.
    EXPECT_EQ(platform::CameraAuthorization::requestCount(), 0);

    screen->closeButton->simulateTap();
    EXPECT_EQ(delegate->events.back(), "cancel");
    root->dismiss(false);
    mainQueue().runUntilIdle();
  }
}

TEST_F(LivenessScreenTest, AfterCloseNothingMoreHappensAtAnyStage) {
  struct Stage {
    const char* name;
    std::vector<D> steps;
    // reach drives the freshly shown screen into the named stage before Close is tapped.
    std::function<void(LivenessScreenTest&)> reach;
  };
  const Stage stages[] = {
      {"loaded, no frame yet", {D::blink}, [](LivenessScreenTest&) {}},
      {"countdown running, an answer outstanding",
       {D::blink},
       [](LivenessScreenTest& t) {
         t.pass(D::singleFaceDetect);
         ASSERT_TRUE(t.frame());
       }},
      {"listening for the code",
       {D::speechRecognition},
       [](LivenessScreenTest& t) {
         t.pass(D::singleFaceDetect);
         t.see(makeFace());
         ASSERT_EQ(t.listener->verdicts.size(), 1u);
       }},
      {"error panel shown",
       {D::blink},
       [](LivenessScreenTest& t) {
         t.pass(D::singleFaceDetect);
         t.see({makeFace(), makeFace()});
       }},
      {"photo frame taken, photo not handed over yet",
       {},
       [](LivenessScreenTest& t) {
         t.pass(D::singleFaceDetect);
         t.pass(D::smile);
         ASSERT_TRUE(t.frame());
       }},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    delegate = std::make_shared<RecordingScreenDelegate>();
    // A fresh listener per stage, because show hands the current one to make.
    listener = std::make_shared<ManualSpokenCodeListener>();
    show(stage.steps);
    stage.reach(*this);
    const size_t before = delegate->events.size();
    // The cancel count before Close; closing must raise it, whether or not the listener was
    // listening.
    const int cancels = listener->cancels;

    screen->closeButton->simulateTap();
    ASSERT_EQ(delegate->events.size(), before + 1);
    EXPECT_EQ(delegate->events.back(), "cancel");
    EXPECT_GT(listener->cancels, cancels);
    EXPECT_FALSE(screen->sequence()->isTimerRunning());
    EXPECT_FALSE(screen->videoCapture()->isRunning());

    // Whatever was on its way, and whatever the user still does, reaches no one.
    while (detector->answerNext(FaceDetectionResult::found({makeFace(), makeFace()}))) {
    }
    for (auto& verdict : listener->verdicts) verdict(true);
    screen->errorOkButton->simulateTap();
    screen->closeButton->simulateTap();
    mainQueue().advance(60.0);
    mainQueue().runUntilIdle();
    // frame() returning false shows the camera is still stopped after all of the above.
    EXPECT_FALSE(frame());
    EXPECT_EQ(delegate->events.size(), before + 1);
    root->dismiss(false);
    mainQueue().runUntilIdle();
  }
}

TEST_F(LivenessScreenTest, AScreenThatGoesAwayTakesItsCameraAndCountdownWithIt) {
  show({D::blink});
  pass(D::singleFaceDetect);
  std::weak_ptr<LivenessCheckViewController> weak = screen;
  auto capture = screen->videoCapture();
  root->dismiss(false);
  // Dismissing the screen and dropping the test's reference must release it; the capture object,
  // held here separately, must have stopped.
  screen.reset();
  mainQueue().runUntilIdle();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(capture->isRunning());
  // Twenty seconds pass the step's 10 s countdown, yet no time-out is reported.
  mainQueue().advance(20.0);
  EXPECT_EQ(delegate->events.size(), 0u);
}

// The real face detector behind the screen, counting its answers so that the test goes frame by frame.
class CountingFaceDetector final : public platform::FaceDetector {
 public:
  explicit CountingFaceDetector(std::shared_ptr<platform::FaceDetector> inner) : inner_(std::move(inner)) {}
  const platform::FaceDetectorOptions& options() const override { return inner_->options(); }
  void process(const platform::Image& image, Completion completion) override {
    // The count rises only after completion returns, so when a test sees answered reach n, the
    // screen's handling of the nth answer has already run.
    inner_->process(image, [this, completion = std::move(completion)](const FaceDetectionResult& result) {
      completion(result);
      ++answered;
    });
  }
  std::atomic<int> answered{0};

 private:
  std::shared_ptr<platform::FaceDetector> inner_;
};

TEST_F(LivenessScreenTest, ARealFaceBlinksLooksBothWaysAndSmilesThroughTheRealDetector) {
  // Skipped rather than failed when the landmark model or the portrait is not available.
  if (!platform::DlibFaceDetector::isModelInstalled())
    GTEST_SKIP() << "dlib's landmark model is not installed";
  auto portraits = FacePortraits::astronaut();
  if (!portraits) GTEST_SKIP() << "the portrait from python3-skimage is not installed";
  std::shared_ptr<CountingFaceDetector> real;
  // Each request wraps a real dlib detector built with whatever options the screen passes in.
  platform::FaceDetector::setProvider([&](const platform::FaceDetectorOptions& options) {
    real = std::make_shared<CountingFaceDetector>(std::make_shared<platform::DlibFaceDetector>(options));
    return real;
  });
  show({D::blink, D::lookLeft, D::lookRight, D::smile});
  ASSERT_TRUE(real);
  int frames = 0;
  // The user in one pose for one camera frame; the detector's answer handled before the next.
  auto pose = [&](double yaw, bool eyesClosed = false) {
    time += 0.2;
    ASSERT_TRUE(camera->pushUpright(portraits->frame(yaw, eyesClosed, 480, 640), time));
    ++frames;
    // The real detector gets a longer limit (120) than waitForCamera's default.
    ASSERT_TRUE(runUntil([&] { return real->answered.load() == frames; }, 120));
  };
  pose(0);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::blink));
  // Blink passes on the second closed-eyes frame; the open-eyed frame between them does not undo
  // the first.
  pose(0, true);
  pose(0);
  pose(0, true);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::lookLeft));
  // Yaw 20 does not pass lookLeft and 40 does; the negative values below do the same for
  // lookRight.
  pose(20);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::lookLeft));
  pose(40);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::lookRight));
  // Turning on past the threshold, and back: the face is kept all the while.
  pose(50);
  pose(20);
  pose(0);
  pose(-20);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::lookRight));
  pose(-40);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::smile));
  pose(-50);
  EXPECT_EQ(text(screen->requestLabel), stepPrompt(D::smile));
  pose(0);
  EXPECT_EQ(delegate->events, std::vector<std::string>{}) << "the face was never lost";
  EXPECT_TRUE(screen->sequence()->needToTakePhoto());
  EXPECT_EQ(text(screen->requestLabel), "Liveness check completed successfully");
  // The next frame becomes the photo.
  time += 0.2;
  ASSERT_TRUE(camera->pushUpright(portraits->frame(0, false, 480, 640), time));
  // Advancing by kPhotoDelaySeconds, which the scripted run pins at 0.4 s, delivers the photo.
  mainQueue().advance(LivenessCheckViewController::kPhotoDelaySeconds);
  mainQueue().runUntilIdle();
  EXPECT_EQ(delegate->events, std::vector<std::string>{"photo"});
}

}  // namespace
}  // namespace vorla::testing
