#pragma once

#include <deque>
#include <mutex>

#include "platform/face/face_detector.h"

namespace vorla::platform {

// A face detector whose answers a test or demo writes in advance or gives by hand.
// An image answers with the next scripted result when one is queued; otherwise it waits, pending,
// until answerNext() gives it one. Answers always arrive on the main queue. Thread-safe.
class ScriptedFaceDetector final : public FaceDetector {
 public:
  explicit ScriptedFaceDetector(FaceDetectorOptions options = {}) : options_(options) {}

  const FaceDetectorOptions& options() const override { return options_; }
  void process(const Image& image, Completion completion) override;

  // Queues the answer for a later image.
  void script(FaceDetectionResult result);
  // Answers the oldest waiting image; false when none waits.
  bool answerNext(FaceDetectionResult result);

  size_t pendingCount() const;
  size_t processedCount() const;
  // The images handed in so far, oldest first.
  std::vector<Image> processedImages() const;

 private:
  const FaceDetectorOptions options_;
  mutable std::mutex mutex_;
  std::deque<FaceDetectionResult> scripted_;
  std::deque<Completion> pending_;
  std::vector<Image> processed_;
};

}  // namespace vorla::platform
