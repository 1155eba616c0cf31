#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vorla {

// Where the liveness check draws its random numbers; tests script it.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A number drawn uniformly from 0 to upperBound - 1. upperBound must be at least 1.
  virtual uint64_t uniform(uint64_t upperBound) = 0;
};

// The system's secure random source, drawn without modulo bias.
std::shared_ptr<RandomSource> secureRandomSource();

// A uniform draw below upperBound from 64-bit words that fillBytes supplies. Words in the short
// top range that would favour low results are rejected and drawn again.
uint64_t uniformFromBytes(uint64_t upperBound,
                          const std::function<void(void* buffer, size_t size)>& fillBytes);

// Forward Fisher-Yates: for each position p but the last, swap it with p + r, r uniform in
// 0 ... count - p - 1. Lists of fewer than two entries stay as they are.
template <class T>
void shuffleForward(std::vector<T>& list, RandomSource& random) {
  if (list.size() < 2) return;
  for (size_t p = 0; p + 1 < list.size(); ++p) {
    const auto r = static_cast<size_t>(random.uniform(list.size() - p));
    if (r != 0) std::swap(list[p], list[p + r]);
  }
}

}  // namespace vorla
