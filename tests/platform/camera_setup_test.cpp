/*
 * Checks CameraSetup, which fills the global device list from a setting string or from environment
 * variables. It also checks the file-backed frame sources it can install: a still picture, a
 * folder of pictures and a video file. Each fixture test works in its own temporary folder and
 * resets the global devices and authorisation afterwards, since both outlive a test. Threaded
 * sources are read through a real session into CountingDelegate, which waits on a condition
 * variable until enough frames have come. Death tests cover the library reading the environment
 * itself on the first device lookup.
 */
#include "platform/camera/camera_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/camera/camera_authorization.h"
#include "platform/camera/file_frame_sources.h"
#include "tests/platform/camera_test_support.h"

namespace vorla::platform {
namespace {

using testing::RecordingFrameDelegate;
using testing::taggedFrame;

// Waits (with a generous limit) until the delegate has seen `count` frames from a threaded source.
class CountingDelegate : public CameraVideoDataOutputSampleBufferDelegate {
 public:
  // This runs on the output's queue. It notifies under the lock so that waitFor cannot miss a
  // frame between checking the count and starting to wait.
  void didOutputSampleBuffer(CameraVideoDataOutput&, const SampleBuffer& sample, CameraConnection&) override {
    std::lock_guard lock(mutex_);
    frames_.push_back(sample);
    cv_.notify_all();
  }
  std::vector<SampleBuffer> waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    // The wait gives up after 20 seconds even with fewer frames, so callers check the size with
    // ASSERT_GE rather than hang. The copy may hold more than count, since frames keep arriving
    // until the session stops.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return frames_.size() >= count; });
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SampleBuffer> frames_;
};

class CameraSetupTest : public vorla::testing::MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    // The random seed and test name keep the folders of different tests and runs apart.
    folder = std::filesystem::temp_directory_path() /
             ("vorla-camera-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // Devices and authorisation are global, so without this reset the next test would see this
    // test's cameras and permission.
    CameraDevice::setDevices({});
    CameraAuthorization::reset();
    std::filesystem::remove_all(folder);
    MainLoopTest::TearDown();
  }

  std::filesystem::path writePicture(const std::string& name, int tag, int width, int height) {
    // The tag rides in the blue channel, and PNG is lossless, so tagOf reads it back exactly.
    const auto png = Image::fromPixelBuffer(taggedFrame(tag, width, height)).pngData();
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    return path;
  }

  // Runs the default camera's frames into a delegate until `count` arrived.
  std::vector<SampleBuffer> framesFrom(const std::shared_ptr<CameraDevice>& device, size_t count) {
    // Each call builds a fresh output, delegate and session, so repeated calls on one device start
    // and stop that device's source again.
    auto delegate = std::make_shared<CountingDelegate>();
    auto output = CameraVideoDataOutput::create();
    output->setSampleBufferDelegate(delegate, std::make_shared<DispatchQueue>("frames"));
    auto session = CameraSession::create();
    session->addInput(CameraDeviceInput::create(device));
    session->addOutput(output);
    session->startRunning();
    auto frames = delegate->waitFor(count);
    // Stopping here makes this the source's last session to stop, which the restart and timing
    // tests depend on.
    session->stopRunning();
    return frames;
  }

  std::filesystem::path folder;
};

TEST_F(CameraSetupTest, SettingsInstallTheCamerasTheySay) {
  const auto still = writePicture("page.png", 10, 6, 8).string();
  struct Case {
    std::string setting;
    bool accepted;
    std::vector<CameraDevicePosition> positions;
    bool scripted;
  };
  using P = CameraDevicePosition;
  // Accepted settings replace the old camera. Refused settings leave no camera rather than keeping
  // the old one, and only the scripted settings expose a scriptedSource.
  const Case cases[] = {
      {"", true, {}, false},
      {"none", true, {}, false},
      {"scripted", true, {P::back, P::front}, true},
      {"scripted,back", true, {P::back}, true},
      {"scripted,front", true, {P::front}, true},
      {"still:" + still, true, {P::back, P::front}, false},
      {"folder:" + folder.string() + ",back", true, {P::back}, false},
      {"still:" + (folder / "missing.png").string(), false, {}, false},
      {"folder:" + (folder / "nowhere").string(), false, {}, false},
      {"video:" + (folder / "missing.mp4").string(), false, {}, false},
      {"webcam:/dev/no-such-camera", false, {}, false},
      {"still:", false, {}, false},
      {"telescope:1", false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // The old back camera is reinstalled for every case, so each case starts from the same list.
    CameraDevice::setDevices({std::make_shared<CameraDevice>("old", P::back, true)});
    EXPECT_EQ(CameraSetup::install(c.setting), c.accepted);
    std::vector<CameraDevicePosition> positions;
    for (const auto& device : CameraDevice::devices()) positions.push_back(device->position());
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(CameraSetup::scriptedSource() != nullptr, c.scripted);
  }
}

TEST_F(CameraSetupTest, BothCamerasShowTheScriptedSource) {
  ASSERT_TRUE(CameraSetup::install("scripted"));
  auto source = CameraSetup::scriptedSource();
  auto front =
      CameraDevice::defaultDevice(CameraDeviceType::builtInWideAngleCamera, CameraDevicePosition::front);
  ASSERT_TRUE(front);
  auto delegate = std::make_shared<RecordingFrameDelegate>();
  auto output = CameraVideoDataOutput::create();
  output->setSampleBufferDelegate(delegate, std::make_shared<DispatchQueue>("frames"));
  auto session = CameraSession::create();
  session->addInput(CameraDeviceInput::create(front));
  session->addOutput(output);
  // Before the session runs, the scripted source refuses frame 1, so only frame 2 is recorded.
  EXPECT_FALSE(source->push(taggedFrame(1), 0.0));
  session->startRunning();
  EXPECT_TRUE(source->push(taggedFrame(2), 0.1));
  session->stopRunning();
  // Stopping the only session also stops the shared source.
  EXPECT_FALSE(source->isStarted());
  EXPECT_EQ(delegate->tags(), (std::vector<int>{2}));
}

TEST_F(CameraSetupTest, TheEnvironmentChoosesCameraAndPermission) {
  ::setenv(CameraSetup::kEnvironmentVariable, "scripted,front", 1);
  ::setenv(CameraSetup::kAuthorizationEnvironmentVariable, "denied", 1);
  // The camera setting and the authorisation come from the two variables, which are removed right
  // after so they cannot affect other tests.
  EXPECT_TRUE(CameraSetup::installFromEnvironment());
  ::unsetenv(CameraSetup::kEnvironmentVariable);
  ::unsetenv(CameraSetup::kAuthorizationEnvironmentVariable);
  ASSERT_EQ(CameraDevice::devices().size(), 1u);
  EXPECT_EQ(CameraDevice::defaultVideoDevice()->position(), CameraDevicePosition::front);
  EXPECT_EQ(CameraAuthorization::status(), CameraAuthorizationStatus::denied);

  // With both variables unset, installing from the environment succeeds and leaves no camera.
  EXPECT_TRUE(CameraSetup::installFromEnvironment()) << "unset: no camera";
  EXPECT_TRUE(CameraDevice::devices().empty());
}

// The library reads VORLA_CAMERA itself when the host installs no camera: once, at the first lookup.
// Each case runs in a fresh process (no fixture either: the test environment installs "no camera").
TEST(CameraDefault, AHostThatInstallsNoCameraGetsTheOneVorlaCameraNames) {
  // The threadsafe style re-executes the test binary for each check, so every child starts before
  // the library's one-time lookup has happened.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit ends the child at once without destructors or exit handlers, so only the exit code
  // carries the result.
  EXPECT_EXIT(
      {
        ::setenv(CameraSetup::kEnvironmentVariable, "scripted,front", 1);
        const auto devices = CameraDevice::devices();
        const bool front = devices.size() == 1 && devices[0]->position() == CameraDevicePosition::front;
        std::_Exit(front && CameraSetup::scriptedSource() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The host installs none before any lookup, so the variable set in the same process is never
  // read.
  EXPECT_EXIT(
      {
        ::setenv(CameraSetup::kEnvironmentVariable, "scripted,front", 1);
        CameraSetup::install("none");
        std::_Exit(CameraDevice::defaultVideoDevice() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "a camera the host chose (here none) stands";
  EXPECT_EXIT(
      {
        ::unsetenv(CameraSetup::kEnvironmentVariable);
        std::_Exit(CameraDevice::defaultVideoDevice() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "without the variable there is no camera";
}

TEST_F(CameraSetupTest, AStillPictureArrivesTurnedToTheSensorWithGrowingTimes) {
  ASSERT_TRUE(CameraSetup::install("still:" + writePicture("page.png", 77, 6, 8).string() + ",back"));
  const auto device = CameraDevice::defaultVideoDevice();
  // The 6 x 8 picture is reported turned to the sensor's landscape orientation: 8 wide and 6 high.
  EXPECT_EQ(device->frameSource()->frameSize(), (Size{8, 6}));
  const auto frames = framesFrom(device, 3);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].imageBuffer->width(), 8);
  EXPECT_EQ(frames[0].imageBuffer->height(), 6);
  EXPECT_EQ(testing::tagOf(*frames[0].imageBuffer), 77);
  EXPECT_EQ(frames[0].presentationTime, MediaTime::fromSeconds(0));
  EXPECT_LT(frames[0].presentationTime, frames[1].presentationTime);
  EXPECT_LT(frames[1].presentationTime, frames[2].presentationTime);
}

TEST_F(CameraSetupTest, AFolderShowsItsPicturesInTurn) {
  writePicture("a.png", 11, 4, 4);
  writePicture("b.jpg.png", 22, 4, 4);
  // The text file must not count as a picture, while b.jpg.png does, giving the two files checked
  // next.
  std::ofstream(folder / "notes.txt") << "not a picture";
  auto source = ImageFolderFrameSource::fromFolder(folder, 0.01, 100);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->files().size(), 2u);
  auto device =
      std::make_shared<CameraDevice>("back", CameraDevicePosition::back, CameraDeviceCapabilities{}, source);
  bool sawFirst = false, sawSecond = false;
  // Six frames are enough to see both pictures; only whether each tag appeared is checked, not
  // their order.
  for (const auto& frame : framesFrom(device, 6)) {
    sawFirst = sawFirst || testing::tagOf(*frame.imageBuffer) == 11;
    sawSecond = sawSecond || testing::tagOf(*frame.imageBuffer) == 22;
  }
  EXPECT_TRUE(sawFirst);
  EXPECT_TRUE(sawSecond);
}

TEST_F(CameraSetupTest, AThreadedSourceStopsWhenItsLastSessionStopsAndCanStartAgain) {
  auto source = std::make_shared<StillImageFrameSource>(Image::fromPixelBuffer(taggedFrame(5)), 200);
  auto device =
      std::make_shared<CameraDevice>("back", CameraDevicePosition::back, CameraDeviceCapabilities{}, source);
  // Each framesFrom run starts and stops its own session, so the second run proves the source's
  // thread starts again after its last session stopped.
  EXPECT_GE(framesFrom(device, 2).size(), 2u);
  EXPECT_GE(framesFrom(device, 2).size(), 2u) << "a second run starts the thread again";
}

TEST_F(CameraSetupTest, TimesOfASourceNeverGoBackAcrossAStopAndAStart) {
  auto still = std::make_shared<StillImageFrameSource>(Image::fromPixelBuffer(taggedFrame(5)), 200);
  auto video = VideoFileFrameSource::fromFile(std::filesystem::path(VORLA_SOURCE_DIR) /
                                              "tests/platform/data/four_frames.avi");
  ASSERT_TRUE(video);
  for (const std::shared_ptr<FrameSource>& source :
       {std::shared_ptr<FrameSource>(still), std::shared_ptr<FrameSource>(video)}) {
    SCOPED_TRACE(source->description());
    auto device = std::make_shared<CameraDevice>("back", CameraDevicePosition::back,
                                                 CameraDeviceCapabilities{}, source);
    // Two runs on the same device: the second must continue the timeline past the first rather
    // than start again at zero.
    const auto first = framesFrom(device, 3);
    const auto second = framesFrom(device, 3);
    ASSERT_GE(first.size(), 3u);
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(first.front().presentationTime, MediaTime::fromSeconds(0));
    EXPECT_GT(second.front().presentationTime, first.back().presentationTime);
    for (size_t i = 1; i < second.size(); ++i)
      EXPECT_LT(second[i - 1].presentationTime, second[i].presentationTime);
  }
}

TEST_F(CameraSetupTest, AVideoFilePlaysItsFramesInALoop) {
  // Four 16 x 12 frames whose blue channel grows: 40, 100, 160, 220.
  auto source = VideoFileFrameSource::fromFile(std::filesystem::path(VORLA_SOURCE_DIR) /
                                               "tests/platform/data/four_frames.avi");
  ASSERT_TRUE(source);
  // Like the still picture, the video's frame size is reported turned to the sensor's orientation.
  EXPECT_EQ(source->frameSize(), (Size{12, 16})) << "turned to the sensor's orientation";
  EXPECT_DOUBLE_EQ(source->framesPerSecond(), 10);
  auto device =
      std::make_shared<CameraDevice>("back", CameraDevicePosition::back, CameraDeviceCapabilities{}, source);
  const auto frames = framesFrom(device, 6);
  ASSERT_GE(frames.size(), 6u);
  // Judged by presentation time, so a frame dropped on a busy machine changes nothing.
  for (const auto& frame : frames) {
    // At 10 frames per second, time × 10 rounded gives the frame's index on the looped timeline,
    // and index % 4 picks the file frame. For example, 0.5 s gives index 5, which is file frame 1
    // with blue expected at 100.
    const long index = std::lround(frame.presentationTime.seconds() * 10);
    // The slack of 12 tolerates small deviations from the written levels while keeping levels 60
    // apart distinguishable.
    EXPECT_NEAR(testing::tagOf(*frame.imageBuffer), 40 + 60 * (index % 4), 12) << "frame " << index;
  }
  // Four frames at 10 per second end at 0.3 s, so a frame at 0.5 s or later means playback wrapped
  // around.
  EXPECT_GE(frames.back().presentationTime, MediaTime::fromSeconds(0.5)) << "past the end: looped";
  // A file that is not a video yields no source.
  EXPECT_EQ(VideoFileFrameSource::fromFile(std::filesystem::path(VORLA_SOURCE_DIR) / "README.md"), nullptr);
}

}  // namespace
}  // namespace vorla::platform
