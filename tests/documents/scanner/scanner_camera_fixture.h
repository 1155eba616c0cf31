#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "documents/scanner/capture_device.h"
#include "documents/scanner/capture_session.h"
#include "documents/scanner/quadrilateral.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/camera_photo_output.h"
#include "platform/camera/frame_source.h"
#include "platform/image/image.h"
#include "platform/motion/motion_manager.h"
#include "platform/vision/rectangle_detector.h"
#include "tests/support/ui_test_support.h"

namespace vorla::testing {

// A detector that answers from a script, one answer per frame, repeating the last one when the script
// runs out. Safe from the frame queue.
class ScriptedRectangleDetector : public platform::RectangleDetector {
 public:
  struct Answer {
    enum class Kind { notPerformed, noRectangle, rectangle };
    Kind kind = Kind::noRectangle;
    Quadrilateral normalised;  // y up, 0 to 1

    static Answer notPerformed() { return {Kind::notPerformed, {}}; }
    static Answer none() { return {Kind::noRectangle, {}}; }
    static Answer rectangle(const Quadrilateral& normalised) { return {Kind::rectangle, normalised}; }
  };

  void script(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }
  void answerAlways(Answer answer) { script({answer}); }
  int performed() const {
    std::lock_guard lock(mutex_);
    return performed_;
  }

  std::optional<platform::RectangleDetectionOutcome> perform(
      const platform::VisionImage&, const platform::DetectRectanglesRequest&) const override {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      ++performed_;
      if (!answers_.empty()) {
        answer = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
      }
    }
    if (answer.kind == Answer::Kind::notPerformed) return std::nullopt;
    platform::RectangleDetectionOutcome outcome;
    outcome.results.emplace();
    if (answer.kind == Answer::Kind::rectangle) {
      const Quadrilateral& q = answer.normalised;
      outcome.results->push_back({q.topLeft, q.topRight, q.bottomRight, q.bottomLeft, 1.0f});
    }
    return outcome;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::deque<Answer> answers_;
  mutable int performed_ = 0;
};

// Keeps work posted to the background global queue (a photo's decoding) waiting until release(), so that
// a test can look at the screen in between: every worker first takes one of many blocking tasks.
class BackgroundQueueHold {
 public:
  BackgroundQueueHold();
  ~BackgroundQueueHold() { release(); }
  BackgroundQueueHold(const BackgroundQueueHold&) = delete;
  BackgroundQueueHold& operator=(const BackgroundQueueHold&) = delete;
  void release();

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// A window test with a back camera fed by a scripted frame source, camera access granted, the shared
// capture state back at its defaults and no accelerometer. Frames are 1920 x 1080, as a phone's camera
// delivers them.
class ScannerCameraTest : public UIWindowTest {
 protected:
  static constexpr int kFrameWidth = 1920;
  static constexpr int kFrameHeight = 1080;

  void SetUp() override;
  void TearDown() override;

  // A plain frame of the camera's size (light grey with a darker page, so its JPEG decodes).
  static platform::PixelBuffer frame();
  // Hands one frame to the running session and waits until the frame queue has handled it.
  void pushFrame();
  // Waits for the photo callbacks and the decode, running the main queue until `done` holds.
  bool waitForPhoto(const std::function<bool()>& done);

  std::shared_ptr<platform::ScriptedFrameSource> source = std::make_shared<platform::ScriptedFrameSource>();
  std::shared_ptr<platform::CameraDevice> camera;
  std::shared_ptr<ScriptedRectangleDetector> detector = std::make_shared<ScriptedRectangleDetector>();
  double frameTime = 0;
};

}  // namespace vorla::testing
