/*
 * Implements the scanner camera fixture and the background-queue hold. The hold fills the
 * background global queue with tasks that block on a shared gate until release opens it, so later
 * work such as photo decoding waits behind them. SetUp builds on the window fixture, installs one
 * back camera fed by the scripted source, and resets camera access, the accelerometer and the
 * shared capture session, whose state otherwise carries over between tests. TearDown drains photo
 * callbacks and the main queue before removing the devices, so no callback runs against a camera
 * that is gone.
 */
#include "tests/documents/scanner/scanner_camera_fixture.h"

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::testing {

namespace {
// Far more than the queue has workers, so that work posted later queues behind them.
constexpr int kBlockingTasks = 64;
}  // namespace

// Each task holds its own copy of the gate's shared pointer, so the gate stays alive until the
// last blocked task has woken, even after the hold is destroyed.
BackgroundQueueHold::BackgroundQueueHold() {
  for (int i = 0; i < kBlockingTasks; ++i) {
    platform::DispatchQueue::global(platform::QoS::background).async([gate = gate_] {
      std::unique_lock lock(gate->mutex);
      // The predicate wait handles spurious wake-ups and a release that happens before this task
      // starts waiting.
      gate->opened.wait(lock, [&] { return gate->open; });
    });
  }
}

// The flag is set under the mutex and waiters are notified after the lock is released. Calling
// release more than once only sets the flag again, so an explicit release followed by the
// destructor is harmless.
void BackgroundQueueHold::release() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
  }
  gate_->opened.notify_all();
}

// The window fixture is set up first. The shared session's editing, auto-scan and orientation
// values are then reset, because earlier tests such as the auto-scan switch change them.
void ScannerCameraTest::SetUp() {
  UIWindowTest::SetUp();
  platform::CameraAuthorization::reset();
  camera = std::make_shared<platform::CameraDevice>("back", platform::CameraDevicePosition::back,
                                                    platform::CameraDeviceCapabilities{}, source);
  platform::CameraDevice::setDevices({camera});
  platform::ScriptedAccelerometer::install(nullptr);
  CaptureSession& shared = CaptureSession::shared();
  shared.setDevice(std::make_shared<CameraCaptureDevice>(camera));
  shared.setEditing(false);
  shared.setAutoScanEnabled(true);
  shared.setEditImageOrientation(ImagePropertyOrientation::up);
}

// Photo callbacks are awaited first, and then the main-queue work they posted is run, before the
// devices and the session's device are removed.
void ScannerCameraTest::TearDown() {
  platform::CameraPhotoOutput::waitForCallbacks();
  mainQueue().runUntilIdle();
  platform::CameraDevice::setDevices({});
  CaptureSession::shared().setDevice(nullptr);
  platform::CameraAuthorization::reset();
  UIWindowTest::TearDown();
}

// Built once per process. Background bytes of 200 are also an alpha of 200. The page covers x 500
// to 1399 and y 300 to 799, with grey 90 and full alpha.
platform::PixelBuffer ScannerCameraTest::frame() {
  static const platform::PixelBuffer pixels = [] {
    std::vector<uint8_t> bytes(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4, 200);
    for (int y = 300; y < 800; ++y) {
      for (int x = 500; x < 1400; ++x) {
        uint8_t* p = &bytes[(static_cast<size_t>(y) * kFrameWidth + x) * 4];
        p[0] = p[1] = p[2] = 90;
        p[3] = 255;
      }
    }
    return platform::PixelBuffer::fromBGRA(bytes.data(), kFrameWidth, kFrameHeight, kFrameWidth * 4);
  }();
  return pixels;
}

void ScannerCameraTest::pushFrame() {
  // Timestamps advance by 1/30 s, so successive frames are strictly increasing at 30 frames per
  // second. A frame the source rejects fails the test.
  frameTime += 1.0 / 30;
  EXPECT_TRUE(source->push(frame(), frameTime));
}

// Returns false if runUntil gives up before done holds, which the tests turn into an ASSERT
// failure.
bool ScannerCameraTest::waitForPhoto(const std::function<bool()>& done) {
  platform::CameraPhotoOutput::waitForCallbacks();
  return runUntil(done);
}

}  // namespace vorla::testing
