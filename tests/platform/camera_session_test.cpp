/*
 * Checks CameraSession together with CameraVideoDataOutput: frames pushed into the fixture's
 * scripted source reach a recording delegate, in order, on the output's own dispatch queue, turned
 * by the connection's orientation. push() returns only after the delegate call, while post() hands
 * a frame off without waiting. The drop tests rely on this to make frames arrive while a held
 * delegate is still busy. Other tests cover running state, disabled connections, configuration
 * rules, scripted refusals, nested configuration blocks, and racing start, stop and post calls.
 */
#include "platform/camera/camera_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/camera/camera_photo_output.h"
#include "platform/camera/camera_video_data_output.h"
#include "tests/platform/camera_test_support.h"

namespace vorla::platform {
namespace {

using testing::RecordingFrameDelegate;
using testing::taggedFrame;

class CameraSessionTest : public testing::ScriptedCameraTest {
 protected:
  void SetUp() override {
    ScriptedCameraTest::SetUp();
    output = CameraVideoDataOutput::create();
    // The output holds the delegate weakly, as the gone-delegate test shows, so the fixture's
    // shared_ptr is what keeps it alive.
    output->setSampleBufferDelegate(delegate, queue);
    session = sessionWith(output);
  }

  std::shared_ptr<RecordingFrameDelegate> delegate = std::make_shared<RecordingFrameDelegate>();
  std::shared_ptr<DispatchQueue> queue = std::make_shared<DispatchQueue>("video_output_queue");
  std::shared_ptr<CameraVideoDataOutput> output;
  std::shared_ptr<CameraSession> session;
};

TEST_F(CameraSessionTest, DeliversPushedFramesInOrderOnTheDelegatesQueue) {
  // While the session isn't running, push returns false and nothing is delivered.
  EXPECT_FALSE(source->push(taggedFrame(1), 0.0)) << "nothing runs yet";
  session->startRunning();
  ASSERT_TRUE(session->isRunning());
  std::thread::id queueThread;
  // The queue's thread is captured here so every recorded delivery can be compared with it.
  queue->sync([&] { queueThread = std::this_thread::get_id(); });

  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(source->push(taggedFrame(i), i * 0.1));

  // push() returned after each delegate call: everything is there without any waiting.
  EXPECT_EQ(delegate->tags(), (std::vector<int>{1, 2, 3, 4, 5}));
  for (const auto& thread : delegate->threads) EXPECT_EQ(thread, queueThread);
  // Frame 3 was pushed at 3 × 0.1 seconds, so its presentation time is 0.3.
  EXPECT_EQ(delegate->frames[2].presentationTime, MediaTime::fromSeconds(0.3));
  EXPECT_EQ(output->deliveredFrameCount(), 5u);
  EXPECT_EQ(output->droppedFrameCount(), 0u);
}

TEST_F(CameraSessionTest, FramesArrivingWhileTheDelegateIsBusyAreDroppedAndReported) {
  session->startRunning();
  // The next delegate call blocks inside until release, so frame 1 keeps the queue busy while
  // frames 2 and 3 are posted.
  delegate->hold();
  source->post(taggedFrame(1), 0.0);
  delegate->waitUntilEntered(1);
  source->post(taggedFrame(2), 0.1);  // late: the delegate still works on 1
  source->post(taggedFrame(3), 0.2);  // late too
  delegate->release();
  // push waits for its own delivery, so once it returns, frames 2 and 3 have already been settled
  // as drops.
  source->push(taggedFrame(4), 0.3);

  // Late frames are discarded by default, so only the held frame and the one pushed after release
  // arrive, while 2 and 3 go to didDropSampleBuffer.
  EXPECT_EQ(delegate->tags(), (std::vector<int>{1, 4}));
  EXPECT_EQ(delegate->droppedTags(), (std::vector<int>{2, 3}));
  EXPECT_EQ(output->droppedFrameCount(), 2u);
}

TEST_F(CameraSessionTest, WithoutDiscardingLateFramesEveryFrameIsQueuedInOrder) {
  // With discarding off, late frames wait in the queue behind the busy delegate instead of being
  // dropped.
  output->setAlwaysDiscardsLateVideoFrames(false);
  session->startRunning();
  delegate->hold();
  source->post(taggedFrame(1), 0.0);
  delegate->waitUntilEntered(1);
  source->post(taggedFrame(2), 0.1);
  source->post(taggedFrame(3), 0.2);
  delegate->release();
  source->push(taggedFrame(4), 0.3);
  EXPECT_EQ(delegate->tags(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(delegate->droppedTags().empty());
}

TEST_F(CameraSessionTest, AGoneDelegateGetsNothingAndFramesStillFlow) {
  session->startRunning();
  source->push(taggedFrame(1), 0.0);
  // This was the only strong reference, so the delegate is destroyed. The push still succeeds, but
  // the delivered count stays at 1.
  delegate.reset();  // the output held it weakly
  EXPECT_TRUE(source->push(taggedFrame(2), 0.1));
  EXPECT_EQ(output->deliveredFrameCount(), 1u);
}

TEST_F(CameraSessionTest, StoppedSessionsAndDisabledConnectionsDeliverNothing) {
  session->startRunning();
  source->push(taggedFrame(1), 0.0);
  // Frame 2 arrives while the connection is disabled and is not delivered, though the session
  // keeps running.
  output->connection()->setEnabled(false);
  source->push(taggedFrame(2), 0.1);
  output->connection()->setEnabled(true);
  session->stopRunning();
  // A stopped session refuses frames, and starting it again resumes delivery with frame 4.
  EXPECT_FALSE(source->push(taggedFrame(3), 0.2));
  session->startRunning();
  source->push(taggedFrame(4), 0.3);
  EXPECT_EQ(delegate->tags(), (std::vector<int>{1, 4}));
}

// Stopping from the frame queue, as a screen does before taking its photo frame.
class StoppingDelegate : public CameraVideoDataOutputSampleBufferDelegate {
 public:
  // This stops the session from inside the delivery call on the output's queue. The test only
  // finishes if that stop does not block the push that is waiting on this very call.
  void didOutputSampleBuffer(CameraVideoDataOutput& output, const SampleBuffer&, CameraConnection&) override {
    ++frames;
    output.session()->stopRunning();
  }
  std::atomic<int> frames{0};
};

TEST_F(CameraSessionTest, ADelegateMayStopTheSessionFromItsQueue) {
  auto stopping = std::make_shared<StoppingDelegate>();
  output->setSampleBufferDelegate(stopping, queue);
  session->startRunning();
  source->push(taggedFrame(1), 0.0);
  // The stop made inside the callback has already taken effect when push returns.
  EXPECT_FALSE(session->isRunning());
  EXPECT_FALSE(source->push(taggedFrame(2), 0.1));
  EXPECT_EQ(stopping->frames.load(), 1);
}

TEST_F(CameraSessionTest, ConnectionOrientationTurnsTheDeliveredFrames) {
  struct Case {
    VideoOrientation orientation;
    int width, height;
    BGRA topLeft;  // of the delivered frame; the sensor frame is red on its left half, blue right
  };
  const BGRA red{0, 0, 255, 255}, blue{255, 0, 0, 255};
  // landscapeRight leaves the 4 x 2 sensor frame as it is. portrait turns it to 2 x 4 with the red
  // half on top. The other two orientations are the half turns of these, which puts blue at the
  // top left.
  const Case cases[] = {
      {VideoOrientation::landscapeRight, 4, 2, red},
      {VideoOrientation::portrait, 2, 4, red},  // turned clockwise: the left half goes to the top
      {VideoOrientation::landscapeLeft, 4, 2, blue},
      {VideoOrientation::portraitUpsideDown, 2, 4, blue},
  };
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const BGRA c = x < 2 ? red : blue;
      // Pixels are written as B, G, R, A to match fromBGRA; 4 pixels × 4 bytes gives the 16-byte
      // stride.
      pixels.insert(pixels.end(), {c.b, c.g, c.r, c.a});
    }
  }
  const PixelBuffer sensor = PixelBuffer::fromBGRA(pixels.data(), 4, 2, 16);
  session->startRunning();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    output->connection()->setVideoOrientation(c.orientation);
    source->push(sensor, 0.0);
    // push has returned, so the last recorded frame is the one just delivered.
    const PixelBuffer frame = *delegate->frames.back().imageBuffer;
    EXPECT_EQ(frame.width(), c.width);
    EXPECT_EQ(frame.height(), c.height);
    EXPECT_EQ(Image::fromPixelBuffer(frame).pixelAt(0, 0), c.topLeft);
  }
}

TEST_F(CameraSessionTest, AFrameWithoutPixelsReachesTheDelegateAsSuch) {
  session->startRunning();
  // A sample with no image buffer still reaches the delegate, but it does not become the session's
  // latest frame.
  source->push(SampleBuffer{std::nullopt, MediaTime::fromSeconds(1)});
  ASSERT_EQ(delegate->frames.size(), 1u);
  EXPECT_FALSE(delegate->frames[0].imageBuffer.has_value());
  EXPECT_FALSE(session->latestFrame().has_value());
}

TEST_F(CameraSessionTest, StartAndStopFromManyThreadsLeaveAConsistentState) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        // The (i + t) parity makes each thread alternate start and stop out of step with its
        // neighbours, so the four threads race on both calls.
        if ((i + t) % 2) {
          session->startRunning();
        } else {
          session->stopRunning();
        }
        (void)session->isRunning();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // After the race, one start and one stop must still start and stop the source.
  session->startRunning();
  EXPECT_TRUE(source->isStarted());
  EXPECT_TRUE(source->push(taggedFrame(9), 0.0));
  session->stopRunning();
  EXPECT_FALSE(source->isStarted());
}

TEST_F(CameraSessionTest, FramesKeepFlowingWhilePushedFromSeveralThreads) {
  session->startRunning();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([this, t] {
      // post does not wait, so frames may be dropped while the delegate is busy; each one ends up
      // either delivered or dropped.
      for (int i = 0; i < 20; ++i) source->post(taggedFrame(t), i * 0.01);
    });
  }
  for (auto& thread : threads) thread.join();
  source->push(taggedFrame(7), 1.0);
  // 3 threads × 20 posts, plus the final push, gives 61.
  EXPECT_EQ(output->deliveredFrameCount() + output->droppedFrameCount(), 61u);
  // The final push waits for its delivery, so frame 7 is recorded last whatever became of the
  // posted frames.
  EXPECT_EQ(delegate->tags().back(), 7);
}

// The device here supports only the VGA preset. The session starts at high, refuses presets the
// device lacks, and reports the preset's size until frames arrive.
TEST(CameraSessionConfiguration, InputsOutputsAndPresetsFollowTheCamerasRules) {
  CameraDeviceCapabilities limited;
  limited.presets = {CameraSessionPreset::vga640x480};
  auto device = std::make_shared<CameraDevice>("cam", CameraDevicePosition::back, limited);
  auto session = CameraSession::create();
  EXPECT_TRUE(session->canSetSessionPreset(CameraSessionPreset::photo)) << "no camera yet to say no";

  auto input = CameraDeviceInput::create(device);
  ASSERT_TRUE(input);
  EXPECT_TRUE(session->addInput(input));
  EXPECT_FALSE(session->canAddInput(CameraDeviceInput::create(device))) << "one camera per session";
  EXPECT_FALSE(session->canSetSessionPreset(CameraSessionPreset::hd1920x1080));
  EXPECT_FALSE(session->setSessionPreset(CameraSessionPreset::photo));
  // The refused setSessionPreset leaves the default high in place.
  EXPECT_EQ(session->sessionPreset(), CameraSessionPreset::high);
  EXPECT_TRUE(session->setSessionPreset(CameraSessionPreset::vga640x480));
  EXPECT_EQ(session->frameSize(), (Size{640, 480})) << "no frames yet: the preset's size";

  auto frames = CameraVideoDataOutput::create();
  auto photos = CameraPhotoOutput::create();
  EXPECT_TRUE(session->addOutput(frames));
  EXPECT_TRUE(session->addOutput(photos));
  EXPECT_FALSE(session->canAddOutput(CameraVideoDataOutput::create())) << "one output of a kind";
  EXPECT_FALSE(CameraSession::create()->canAddOutput(frames)) << "already in a session";
  EXPECT_EQ(session->outputs().size(), 2u);
  ASSERT_TRUE(frames->connection());
  EXPECT_TRUE(frames->connection()->isActive());
  // The video data output's connection starts landscapeRight, while the photo output's starts
  // portrait.
  EXPECT_EQ(frames->connection()->videoOrientation(), VideoOrientation::landscapeRight);
  EXPECT_EQ(photos->connection()->videoOrientation(), VideoOrientation::portrait);

  session->removeInput(input);
  // Removing the input takes away the output's connection, but the output stays in the session
  // until removeOutput.
  EXPECT_EQ(frames->connection(), nullptr) << "no camera, no connection";
  session->removeOutput(frames);
  EXPECT_EQ(frames->session(), nullptr);
}

TEST(CameraSessionConfiguration, RefusalsCanBeScripted) {
  // With setRefusesInput on, input creation fails and writes deviceNotAvailable through the error
  // pointer. A null device also yields no input.
  auto device = std::make_shared<CameraDevice>("cam", CameraDevicePosition::back, true);
  CameraError error;
  device->setRefusesInput(true);
  EXPECT_EQ(CameraDeviceInput::create(device, &error), nullptr);
  EXPECT_EQ(error.code, CameraError::Code::deviceNotAvailable);
  EXPECT_EQ(CameraDeviceInput::create(nullptr), nullptr);
  device->setRefusesInput(false);

  auto session = CameraSession::create();
  // The session's refusal switches make both can-checks fail, and addOutput returns false.
  session->setRefusesInputs(true);
  session->setRefusesOutputs(true);
  EXPECT_FALSE(session->canAddInput(CameraDeviceInput::create(device)));
  EXPECT_FALSE(session->canAddOutput(CameraPhotoOutput::create()));
  EXPECT_FALSE(session->addOutput(CameraPhotoOutput::create()));
}

// Blocks count their depth: the session stays configuring until the outermost block is committed,
// and an extra commit still leaves it not configuring.
TEST(CameraSessionConfiguration, ConfigurationBlocksNest) {
  auto session = CameraSession::create();
  session->beginConfiguration();
  session->beginConfiguration();
  session->commitConfiguration();
  EXPECT_TRUE(session->isConfiguring());
  session->commitConfiguration();
  EXPECT_FALSE(session->isConfiguring());
  session->commitConfiguration();  // unbalanced: harmless
  EXPECT_FALSE(session->isConfiguring());
}

}  // namespace
}  // namespace vorla::platform
