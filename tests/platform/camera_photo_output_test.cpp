/*
 * Tests CameraPhotoOutput against the scripted camera source from ScriptedCameraTest: frames
 * pushed by the source feed capturePhoto, and results reach a delegate on a dedicated callback
 * queue. The fixture wires one output into a session, and its capture helper calls capturePhoto,
 * waits for queued callbacks, then reads the delegate's newest record. Cases cover JPEG
 * orientation, the callback thread, errors and scripted failures, replaced data, waiting for a
 * first frame, flash, and a delegate released before its photo is done.
 */
#include "platform/camera/camera_photo_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/platform/camera_test_support.h"

namespace vorla::platform {
namespace {

using testing::taggedFrame;

// Records each callback under its mutex, since calls arrive on the callback queue rather than the
// test thread.
class RecordingPhotoDelegate : public CameraPhotoCaptureDelegate {
 public:
  void didFinishProcessingPhoto(CameraPhotoOutput&, const std::optional<CameraPhoto>& photo,
                                const std::optional<CameraError>& error) override {
    std::lock_guard lock(mutex);
    photos.push_back(photo);
    errors.push_back(error);
    threads.push_back(std::this_thread::get_id());
    onMain.push_back(DispatchQueue::isMainThread());
  }

  std::mutex mutex;
  std::vector<std::optional<CameraPhoto>> photos;
  std::vector<std::optional<CameraError>> errors;
  std::vector<std::thread::id> threads;
  std::vector<bool> onMain;
};

class CameraPhotoOutputTest : public testing::ScriptedCameraTest {
 protected:
  void SetUp() override {
    ScriptedCameraTest::SetUp();
    photos = CameraPhotoOutput::create();
    session = sessionWith(photos);
  }

  // Captures, waits for the callback, and answers what came.
  std::pair<std::optional<CameraPhoto>, std::optional<CameraError>> capture(
      const CameraPhotoSettings& settings = CameraPhotoSettings::make()) {
    // The count taken beforehand shows whether exactly one new callback arrived; on any other
    // count the expectation fails and the helper returns two empty optionals.
    const size_t before = delegate->photos.size();
    photos->capturePhoto(settings, delegate);
    // The helper relies on this returning only after queued callbacks have run, so the delegate
    // has already been called when the lock is taken.
    CameraPhotoOutput::waitForCallbacks();
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->photos.size(), before + 1);
    if (delegate->photos.size() != before + 1) return {};
    return {delegate->photos.back(), delegate->errors.back()};
  }

  // Held by the fixture because the output holds delegates only weakly, as the last test shows.
  std::shared_ptr<RecordingPhotoDelegate> delegate = std::make_shared<RecordingPhotoDelegate>();
  std::shared_ptr<CameraPhotoOutput> photos;
  std::shared_ptr<CameraSession> session;
};

TEST_F(CameraPhotoOutputTest, JpegCarriesTheConnectionsOrientationAndDecodesUpright) {
  struct Case {
    VideoOrientation orientation;
    ImageOrientation decoded;
    Size shownSize;
  };
  // Each connection orientation maps to a decoded image orientation; the 8-pixel-wide frame keeps
  // its pixels, so portrait cases swap width and height only in size().
  const Case cases[] = {
      {VideoOrientation::portrait, ImageOrientation::right, {6, 8}},
      {VideoOrientation::landscapeRight, ImageOrientation::up, {8, 6}},
      {VideoOrientation::landscapeLeft, ImageOrientation::down, {8, 6}},
      {VideoOrientation::portraitUpsideDown, ImageOrientation::left, {6, 8}},
  };
  session->startRunning();
  // One frame at 2.5 s serves every capture in the loop, so each photo carries that timestamp.
  source->push(taggedFrame(90), 2.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    photos->connection()->setVideoOrientation(c.orientation);
    auto [photo, error] = capture();
    ASSERT_TRUE(photo);
    EXPECT_FALSE(error);
    ASSERT_TRUE(photo->fileDataRepresentation());
    const auto image = Image::decode(*photo->fileDataRepresentation());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->orientation(), c.decoded);
    EXPECT_EQ(image->pixelWidth(), 8) << "pixels stay as the sensor read them";
    EXPECT_EQ(image->size(), c.shownSize);
    // The blue value must come back near the tag 90, with a tolerance of 6 for JPEG loss.
    EXPECT_NEAR(image->pixelAt(3, 3).b, 90, 6);
    EXPECT_EQ(photo->timestamp(), MediaTime::fromSeconds(2.5));
  }
}

TEST_F(CameraPhotoOutputTest, CallbacksRunOnOneDocumentedThreadThatIsNotMain) {
  std::thread::id photoThread;
  // sync runs on the callback queue to learn its thread id for comparison with the delegate's
  // calls.
  CameraPhotoOutput::callbackQueue().sync([&] { photoThread = std::this_thread::get_id(); });
  EXPECT_EQ(CameraPhotoOutput::callbackQueue().label(), "platform.camera.photo");
  session->startRunning();
  source->push(taggedFrame(1), 0.0);
  capture();
  session->stopRunning();
  // With the session stopped this capture fails, yet its callback still comes on the same queue.
  capture();  // an error comes the same way
  std::lock_guard lock(delegate->mutex);
  ASSERT_EQ(delegate->threads.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(delegate->threads[i], photoThread);
    EXPECT_FALSE(delegate->onMain[i]);
  }
}

TEST_F(CameraPhotoOutputTest, ErrorsAndScriptedFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool photo;
    std::optional<CameraError::Code> error;
    bool data;
  };
  const CameraError injected{CameraError::Code::injected, "Sensor fault"};
  const Case cases[] = {
      {"not running", [&] { session->stopRunning(); }, false, CameraError::Code::sessionNotRunning, false},
      {"connection disabled", [&] { photos->connection()->setEnabled(false); }, false,
       CameraError::Code::sessionNotRunning, false},
      {"injected error", [&] { photos->failNextCapture(injected); }, false, CameraError::Code::injected,
       false},
      {"no data", [&] { photos->replaceNextPhotoData(std::nullopt); }, true, std::nullopt, false},
      {"fine", [] {}, true, std::nullopt, true},
  };
  // Each row restarts the session, pushes a frame and re-enables the connection first, so only
  // that row's arrange step sets up its failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session->startRunning();
    source->push(taggedFrame(5), 0.0);
    photos->connection()->setEnabled(true);
    c.arrange();
    auto [photo, error] = capture();
    EXPECT_EQ(photo.has_value(), c.photo);
    // Compares the error code alone, mapping a missing error to nullopt.
    EXPECT_EQ(error ? std::optional(error->code) : std::nullopt, c.error);
    if (photo) {
      EXPECT_EQ(photo->fileDataRepresentation().has_value(), c.data);
    }
  }
  // An injected failure is used up by one capture.
  photos->failNextCapture(injected);
  // The first capture uses up the injected error, so the second succeeds.
  EXPECT_TRUE(capture().second);
  EXPECT_FALSE(capture().second);
}

TEST_F(CameraPhotoOutputTest, ReplacedDataIsHandedOverAsGiven) {
  session->startRunning();
  source->push(taggedFrame(5), 0.0);
  // Replacement bytes are handed over unchanged, so the photo carries data that Image::decode
  // rejects.
  photos->replaceNextPhotoData(std::vector<uint8_t>{'n', 'o', 'p', 'e'});
  auto [photo, error] = capture();
  ASSERT_TRUE(photo);
  EXPECT_EQ(*photo->fileDataRepresentation(), (std::vector<uint8_t>{'n', 'o', 'p', 'e'}));
  EXPECT_FALSE(Image::decode(*photo->fileDataRepresentation()));
}

TEST_F(CameraPhotoOutputTest, ACaptureBeforeTheFirstFrameTakesTheNextOne) {
  session->startRunning();
  // No frame has arrived yet, so the capture waits instead of failing with an error.
  photos->capturePhoto(CameraPhotoSettings::make(), delegate);
  CameraPhotoOutput::waitForCallbacks();
  {
    std::lock_guard lock(delegate->mutex);
    EXPECT_TRUE(delegate->photos.empty());
  }
  // A sample without a pixel buffer is skipped, so the photo takes the tagged frame at 1.0 s.
  source->push(SampleBuffer{std::nullopt, MediaTime::fromSeconds(0.5)});  // no pixels: not a photo
  source->push(taggedFrame(33), 1.0);
  CameraPhotoOutput::waitForCallbacks();
  std::lock_guard lock(delegate->mutex);
  ASSERT_EQ(delegate->photos.size(), 1u);
  EXPECT_EQ(delegate->photos[0]->timestamp(), MediaTime::fromSeconds(1.0));
  EXPECT_EQ(testing::tagOf(*delegate->photos[0]->pixelBuffer()), 33);
}

TEST_F(CameraPhotoOutputTest, FlashFiresOnlyWhenAskedOnACameraWithAFlash) {
  session->startRunning();
  source->push(taggedFrame(1), 0.0);
  auto settings = CameraPhotoSettings::make();
  settings.flashMode = FlashMode::on;
  // flashMode on fires the flash on this back camera; automatic is expected not to fire here.
  EXPECT_TRUE(capture(settings).first->flashFired());
  settings.flashMode = FlashMode::automatic;
  EXPECT_FALSE(capture(settings).first->flashFired());
  EXPECT_EQ(photos->supportedFlashModes().size(), 3u);
  // Each make() draws a fresh uniqueID, so two settings never share one.
  EXPECT_NE(CameraPhotoSettings::make().uniqueID, CameraPhotoSettings::make().uniqueID);
}

TEST_F(CameraPhotoOutputTest, ADelegateGoneBeforeItsPhotoIsReadyIsNotCalled) {
  struct Counting : CameraPhotoCaptureDelegate {
    explicit Counting(std::shared_ptr<std::atomic<int>> calls) : calls(std::move(calls)) {}
    void didFinishProcessingPhoto(CameraPhotoOutput&, const std::optional<CameraPhoto>&,
                                  const std::optional<CameraError>&) override {
      ++*calls;
    }
    std::shared_ptr<std::atomic<int>> calls;
  };
  session->startRunning();
  source->push(taggedFrame(1), 0.0);
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto shortLived = std::make_shared<Counting>(calls);

  // Hold the callback queue so the photo cannot be finished before the delegate goes.
  std::mutex gate;
  // Holding the gate before queuing a task that locks it stalls the callback queue until the
  // unlock, so the photo cannot finish while shortLived exists.
  std::unique_lock closed(gate);
  CameraPhotoOutput::callbackQueue().async([&gate] { std::lock_guard wait(gate); });
  photos->capturePhoto(CameraPhotoSettings::make(), shortLived);
  std::weak_ptr<Counting> weak = shortLived;
  shortLived.reset();
  // Dropping the only strong reference expires the delegate, showing capturePhoto kept none of its
  // own.
  EXPECT_TRUE(weak.expired()) << "held weakly while the photo is made";
  closed.unlock();
  CameraPhotoOutput::waitForCallbacks();
  // Once the queue drains, the count shows the released delegate was never called.
  EXPECT_EQ(calls->load(), 0);
}

}  // namespace
}  // namespace vorla::platform
