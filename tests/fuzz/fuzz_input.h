#pragma once

// Internal to the fuzz targets: takes typed values off the front of a fuzzer's input.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace vorla::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : rest_(data, size) {}

  uint8_t byte() {
    if (rest_.empty()) return 0;
    const uint8_t b = rest_[0];
    rest_ = rest_.subspan(1);
    return b;
  }
  double number() {
    double value = 0;
    const size_t n = std::min(sizeof value, rest_.size());
    std::memcpy(&value, rest_.data(), n);
    rest_ = rest_.subspan(n);
    return value;
  }
  // A text of at most `limit` bytes, its length taken from the input.
  std::string text(size_t limit = 255) {
    const size_t n = std::min<size_t>({size_t{byte()}, limit, rest_.size()});
    std::string out(reinterpret_cast<const char*>(rest_.data()), n);
    rest_ = rest_.subspan(n);
    return out;
  }
  std::span<const uint8_t> rest() const { return rest_; }
  std::string_view restAsText() const { return {reinterpret_cast<const char*>(rest_.data()), rest_.size()}; }

 private:
  std::span<const uint8_t> rest_;
};

}  // namespace vorla::fuzz
