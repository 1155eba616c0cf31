/*
 * Answers images from a queue of prepared results, or parks each completion until a result is
 * given by hand. Every image is recorded whatever happens to it. The mutex guards the three lists
 * only, and each answer is posted to the main queue after the lock is released.
 */
#include "platform/face/scripted_face_detector.h"

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {
namespace {

void answerOnMain(FaceDetector::Completion completion, FaceDetectionResult result) {
  // A null completion drops the answer, but a scripted result it took is still used up.
  if (!completion) return;
  DispatchQueue::main().async(
      [completion = std::move(completion), result = std::move(result)] { completion(result); });
}

}  // namespace

void ScriptedFaceDetector::process(const Image& image, Completion completion) {
  std::optional<FaceDetectionResult> answer;
  {
    std::lock_guard lock(mutex_);
    processed_.push_back(image);
    // Parked completions are answered oldest first, only by answerNext; results scripted later go
    // to later images, not to them.
    if (scripted_.empty()) {
      pending_.push_back(std::move(completion));
      return;
    }
    answer = std::move(scripted_.front());
    scripted_.pop_front();
  }
  answerOnMain(std::move(completion), std::move(*answer));
}

void ScriptedFaceDetector::script(FaceDetectionResult result) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(result));
}

bool ScriptedFaceDetector::answerNext(FaceDetectionResult result) {
  Completion completion;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return false;
    completion = std::move(pending_.front());
    pending_.pop_front();
  }
  answerOnMain(std::move(completion), std::move(result));
  return true;
}

size_t ScriptedFaceDetector::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

size_t ScriptedFaceDetector::processedCount() const {
  std::lock_guard lock(mutex_);
  return processed_.size();
}

std::vector<Image> ScriptedFaceDetector::processedImages() const {
  std::lock_guard lock(mutex_);
  return processed_;
}

}  // namespace vorla::platform
