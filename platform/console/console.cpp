/*
 * Routes every printed line through one process-wide state guarded by a mutex. print masks the
 * registered secrets, then either hands the line to the installed sink or writes it with a newline
 * to stdout. addSecret keeps the list free of duplicates and sorted longest first, which
 * maskLocked relies on.
 */
#include "platform/console/console.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vorla::platform {
namespace {

constexpr std::string_view kMask = "***";

struct ConsoleState {
  std::mutex mutex;
  Console::Sink sink;
  std::vector<std::string> secrets;
};

ConsoleState& state() {
  // Never deleted, so print stays usable while other statics are being destroyed.
  static ConsoleState* s = new ConsoleState();
  return *s;
}

std::string maskLocked(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  // Longest first, so a secret that contains another is masked whole.
  for (const auto& secret : secrets) {
    size_t at = 0;
    while ((at = out.find(secret, at)) != std::string::npos) {
      out.replace(at, secret.size(), kMask);
      // Searching resumes after the mask, so masking "ab" in "abab" yields "******" and never
      // rescans the inserted stars.
      at += kMask.size();
    }
  }
  return out;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A failed or zero-byte write drops the rest of the line; short writes continue from where
    // they stopped.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void Console::print(std::string_view text) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::string line = maskLocked(text, s.secrets);
  if (s.sink) {
    s.sink(line);
    return;
  }
  line.push_back('\n');
  writeAll(STDOUT_FILENO, line);
}

Console::Sink Console::setSink(Sink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::swap(s.sink, sink);
  return sink;
}

void Console::addSecret(std::string secret) {
  if (secret.empty()) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (std::find(s.secrets.begin(), s.secrets.end(), secret) != s.secrets.end()) return;
  s.secrets.push_back(std::move(secret));
  std::stable_sort(s.secrets.begin(), s.secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void Console::removeSecret(const std::string& secret) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::erase(s.secrets, secret);
}

std::string Console::masked(std::string_view text) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return maskLocked(text, s.secrets);
}

}  // namespace vorla::platform
