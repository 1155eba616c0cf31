#pragma once

#include <vector>

#include "records/vorla_document.h"

namespace vorla {

// How the capture pages report back to the documents feature. The pages hold these strongly, so
// they can be built and run before the feature object exists. Both calls come on the main thread.

// The user closed a camera page.
class CameraStepOneDelegate {
 public:
  virtual ~CameraStepOneDelegate() = default;
  virtual void didCloseCamera() = 0;
};

// The user confirmed the last side on a review page; `documents` are all captured pages, front
// before back.
class CameraReviewDelegate {
 public:
  virtual ~CameraReviewDelegate() = default;
  virtual void didFinishCapturing(const std::vector<VorlaDocument>& documents) = 0;
};

}  // namespace vorla
