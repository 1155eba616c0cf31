/*
 * Tests the camera preview on a scripted front camera. Setup configures a capture session, preview
 * layer and video output; the answer to setup is given through a callback, and `start` and `stop`
 * run the session. Frames pushed into the scripted source are thinned by presentation time before
 * they reach the delegate. The tests also check the session and preview settings, that setup never
 * answers when the asked-for camera or input is missing, and that a stop asked for after a start
 * wins.
 */
#include "liveness/vorla_camera_preview.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/camera/camera_device.h"
#include "platform/camera/frame_source.h"
#include "tests/platform/camera_test_support.h"
#include "tests/support/main_loop.h"

namespace vorla::testing {
namespace {

using platform::testing::taggedFrame;
using platform::testing::tagOf;

// Frames reach the delegate on the camera queue while the test reads from its own thread, so the
// tag list is guarded by a mutex. A missing buffer is recorded as -1.
class RecordingPreviewDelegate final : public VorlaCameraPreviewDelegate {
 public:
  void didOutputFrame(const std::optional<platform::PixelBuffer>& imageBuffer) override {
    std::lock_guard lock(mutex_);
    tags_.push_back(imageBuffer ? tagOf(*imageBuffer) : -1);
  }
  std::vector<int> tags() const {
    std::lock_guard lock(mutex_);
    return tags_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> tags_;
};

// A preview on a scripted front camera, set up and running.
class VorlaCameraPreviewTest : public MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    source = std::make_shared<platform::ScriptedFrameSource>();
    // The device list holds only this front camera, backed by the scripted source, so any other
    // position or media type finds no device.
    platform::CameraDevice::setDevices({std::make_shared<platform::CameraDevice>(
        "front", platform::CameraDevicePosition::front, platform::CameraDeviceCapabilities::frontCamera(),
        source)});
  }

  void startPreview(int fps) {
    preview = VorlaCameraPreview::make();
    preview->setDelegate(delegate);
    preview->setFps(fps);
    bool configured = false;
    // `configured` is a local captured by reference and checked right after the call, so the test
    // requires setup to answer before it returns.
    preview->setup(MediaType::video, platform::CameraDevicePosition::front,
                   platform::CameraSessionPreset::vga640x480, [&](bool ok) { configured = ok; });
    ASSERT_TRUE(configured);
    preview->start();
    // Frames are pushed only after the scripted source reports it has started; pushes before that
    // could be lost.
    ASSERT_TRUE(runUntil([&] { return source->isStarted(); }));
  }

  // Pushes frames tagged 1, 2, ... at the given presentation times; returns the tags delivered.
  std::vector<int> deliver(const std::vector<double>& times) {
    for (size_t i = 0; i < times.size(); ++i) {
      EXPECT_TRUE(source->push(taggedFrame(static_cast<int>(i) + 1), times[i]));
    }
    return delegate->tags();
  }

  std::shared_ptr<platform::ScriptedFrameSource> source;
  std::shared_ptr<RecordingPreviewDelegate> delegate = std::make_shared<RecordingPreviewDelegate>();
  std::shared_ptr<VorlaCameraPreview> preview;
};

TEST_F(VorlaCameraPreviewTest, FramesAreThinnedByPresentationTime) {
  struct Case {
    const char* name;
    int fps;
    std::vector<double> times;
    std::vector<int> delivered;
  };
  // A frame passes when at least 1/fps seconds have gone by since the last frame that passed. At 5
  // per second: 0.00 passes, 0.10 and 0.19 do not, 0.20 does (a gap equal to 0.2 counts), 0.35 is
  // only 0.15 later, and 0.41 is 0.21 later. At 15 per second, 0.2 is just 0.06 after 0.14, so it
  // is dropped.
  const Case cases[] = {
      {"five a second", 5, {0.00, 0.10, 0.19, 0.20, 0.35, 0.41}, {1, 4, 6}},
      {"the first frame always", 5, {7.5}, {1}},
      {"the default fifteen a second",
       VorlaCameraPreview::kDefaultFramesPerSecond,
       {0.0, 0.05, 1.0 / 15, 0.1, 0.14, 0.2},
       {1, 3, 5}},
      {"a slow camera loses nothing", 5, {0.0, 0.5, 1.0, 1.5}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh delegate and preview, so tags from one case cannot show up in the
    // next.
    delegate = std::make_shared<RecordingPreviewDelegate>();
    startPreview(c.fps);
    EXPECT_EQ(deliver(c.times), c.delivered);
    preview.reset();
  }
}

TEST_F(VorlaCameraPreviewTest, SetupMakesAPortraitPreviewAndBGRAFramesOnTheCameraQueue) {
  auto fresh = VorlaCameraPreview::make();
  // Before setup, the fresh preview has the default rate, no preview layer and its own named
  // camera queue.
  EXPECT_EQ(fresh->fps(), 15);
  EXPECT_FALSE(fresh->previewLayer());
  EXPECT_EQ(fresh->queue()->label(), "camera.queue");

  startPreview(5);
  EXPECT_EQ(preview->captureSession()->sessionPreset(), platform::CameraSessionPreset::vga640x480);
  ASSERT_TRUE(preview->previewLayer());
  EXPECT_EQ(preview->previewLayer()->videoGravity(), platform::VideoGravity::resizeAspect);
  ASSERT_TRUE(preview->previewLayer()->connection());
  EXPECT_EQ(preview->previewLayer()->connection()->videoOrientation(), platform::VideoOrientation::portrait);
  EXPECT_EQ(preview->videoOutput()->connection()->videoOrientation(), platform::VideoOrientation::portrait);
  // Frames are delivered on the preview's own queue, and late frames are dropped rather than
  // queued.
  EXPECT_EQ(preview->videoOutput()->sampleBufferCallbackQueue(), preview->queue());
  EXPECT_TRUE(preview->videoOutput()->alwaysDiscardsLateVideoFrames());
}

TEST_F(VorlaCameraPreviewTest, WithoutTheCameraAskedForSetupNeverAnswers) {
  struct Case {
    const char* name;
    MediaType media;
    platform::CameraDevicePosition position;
    bool refusesInput;
  };
  const Case cases[] = {
      {"no back camera", MediaType::video, platform::CameraDevicePosition::back, false},
      {"audio", MediaType::audio, platform::CameraDevicePosition::front, false},
      {"no input for the camera", MediaType::video, platform::CameraDevicePosition::front, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Input refusal is a setting on the single device, so each case sets it explicitly rather than
    // inherit the previous case's value.
    platform::CameraDevice::devices().front()->setRefusesInput(c.refusesInput);
    auto capture = VorlaCameraPreview::make();
    int answers = 0;
    capture->setup(c.media, c.position, platform::CameraSessionPreset::vga640x480, [&](bool) { ++answers; });
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(capture->previewLayer());
    // Setup must not leave the session in the middle of a configuration, even though the callback
    // never runs.
    EXPECT_FALSE(capture->captureSession()->isConfiguring());
  }
}

TEST_F(VorlaCameraPreviewTest, AStopAskedForAfterAStartWins) {
  startPreview(5);
  for (int round = 0; round < 20; ++round) {
    preview->stop();
    preview->start();
    preview->stop();
    // Whatever start is still on its way finds the stop asked for after it.
    mainQueue().runUntilIdle();
    // Before checking, the test runs the main queue and then a synchronous empty block on the
    // background global queue.
    platform::DispatchQueue::global(platform::QoS::background).sync([] {});
    EXPECT_FALSE(preview->isRunning());
  }
  // After all the rounds, a plain start must still bring the session up.
  preview->start();
  EXPECT_TRUE(runUntil([&] { return preview->isRunning(); }));
}

}  // namespace
}  // namespace vorla::testing
