#pragma once

#include <functional>
#include <string>

namespace vorla {

// The judge of the step passed by reading a code aloud.
class SpokenCodeListener {
 public:
  using Verdict = std::function<void(bool spokenTextMatches)>;

  virtual ~SpokenCodeListener() = default;
  // Starts listening for the code, replacing any earlier listening without its verdict. The
  // verdict comes at most once, on the main queue; it may never come (no permission, no speech).
  virtual void listen(const std::string& code, Verdict verdict) = 0;
  // Stops listening; no verdict follows.
  virtual void cancel() = 0;
};

}  // namespace vorla
