/*
 * Makes face detectors through one provider function shared by the whole process, and falls back
 * to a detector that answers every image with an error. setProvider swaps the stored provider
 * under a mutex, and faceDetector copies it under the same mutex before calling it. The provider
 * therefore runs without the lock held and may itself install another provider.
 */
#include "platform/face/face_detector.h"

#include <mutex>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {
namespace {

// Stands in when the host installed no face model: answers every image with an error.
class UnavailableFaceDetector final : public FaceDetector {
 public:
  explicit UnavailableFaceDetector(FaceDetectorOptions options) : options_(options) {}

  const FaceDetectorOptions& options() const override { return options_; }

  void process(const Image&, Completion completion) override {
    if (!completion) return;
    DispatchQueue::main().async([completion = std::move(completion)] {
      completion(FaceDetectionResult::failed("No face detection model is installed"));
    });
  }

 private:
  FaceDetectorOptions options_;
};

std::mutex gProviderMutex;
FaceDetector::Provider gProvider;

}  // namespace

std::shared_ptr<FaceDetector> FaceDetector::faceDetector(const FaceDetectorOptions& options) {
  Provider provider;
  {
    std::lock_guard lock(gProviderMutex);
    provider = gProvider;
  }
  if (provider) {
    // A provider that returns null for these options also leads to the unavailable detector.
    if (auto detector = provider(options)) return detector;
  }
  return std::make_shared<UnavailableFaceDetector>(options);
}

FaceDetector::Provider FaceDetector::setProvider(Provider provider) {
  std::lock_guard lock(gProviderMutex);
  // After the swap, the parameter holds the old provider, which is returned; an empty one stored
  // here makes faceDetector fall back.
  std::swap(gProvider, provider);
  return provider;
}

}  // namespace vorla::platform
