#pragma once

// A scripted back camera installed for one test, with helpers to build frames and collect what
// a video data output hands over.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/camera_session.h"
#include "platform/camera/camera_video_data_output.h"
#include "tests/support/main_loop.h"

namespace vorla::platform::testing {

// A w x h BGRA frame filled with one colour whose blue channel carries `tag` (0...255).
inline PixelBuffer taggedFrame(int tag, int width = 8, int height = 6) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<uint8_t>(tag);
    pixels[i + 1] = 40;
    pixels[i + 2] = 200;
    pixels[i + 3] = 255;
  }
  return PixelBuffer::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4);
}

inline int tagOf(const PixelBuffer& frame) {
  return frame.empty() ? -1 : frame.bytes()[0];
}

// Records frames and drops with the thread they came on; can hold the first frame until released.
class RecordingFrameDelegate : public CameraVideoDataOutputSampleBufferDelegate {
 public:
  void didOutputSampleBuffer(CameraVideoDataOutput&, const SampleBuffer& sample, CameraConnection&) override {
    std::unique_lock lock(mutex_);
    frames.push_back(sample);
    threads.push_back(std::this_thread::get_id());
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
  }
  void didDropSampleBuffer(CameraVideoDataOutput&, const SampleBuffer& sample, CameraConnection&) override {
    std::lock_guard lock(mutex_);
    dropped.push_back(sample);
    changed_.notify_all();
  }

  // The next frame's delegate call waits inside until release().
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  void waitUntilEntered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  std::vector<int> tags() const {
    std::lock_guard lock(mutex_);
    std::vector<int> result;
    for (const auto& f : frames) result.push_back(f.imageBuffer ? tagOf(*f.imageBuffer) : -1);
    return result;
  }
  std::vector<int> droppedTags() const {
    std::lock_guard lock(mutex_);
    std::vector<int> result;
    for (const auto& f : dropped) result.push_back(f.imageBuffer ? tagOf(*f.imageBuffer) : -1);
    return result;
  }

  // Read after the pushes that filled them returned.
  std::vector<SampleBuffer> frames;
  std::vector<SampleBuffer> dropped;
  std::vector<std::thread::id> threads;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int entered_ = 0;
};

// Installs one scripted back camera (and nothing else) for the test, with authorisation reset.
class ScriptedCameraTest : public vorla::testing::MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    CameraAuthorization::reset();
    source = std::make_shared<ScriptedFrameSource>();
    device = std::make_shared<CameraDevice>("back", CameraDevicePosition::back, CameraDeviceCapabilities{},
                                            source);
    CameraDevice::setDevices({device});
  }
  void TearDown() override {
    CameraDevice::setDevices({});
    CameraAuthorization::reset();
    MainLoopTest::TearDown();
  }

  // A session with the camera's input and the given output, configured as a screen would.
  std::shared_ptr<CameraSession> sessionWith(const std::shared_ptr<CameraOutput>& output) {
    auto session = CameraSession::create();
    session->beginConfiguration();
    auto input = CameraDeviceInput::create(device);
    EXPECT_TRUE(session->canAddInput(input));
    session->addInput(input);
    if (output) {
      EXPECT_TRUE(session->canAddOutput(output));
      session->addOutput(output);
    }
    session->commitConfiguration();
    return session;
  }

  std::shared_ptr<ScriptedFrameSource> source;
  std::shared_ptr<CameraDevice> device;
};

}  // namespace vorla::platform::testing
