#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorla::platform {

// Every line the library prints goes through here, one write a line. Registered secrets are
// masked before anything is written.
class Console {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // Prints the text followed by a newline.
  static void print(std::string_view text);
  // Replaces the destination (stdout when empty); returns the previous one.
  static Sink setSink(Sink sink);

  // Every later occurrence of the secret is printed as "***". Empty texts are ignored.
  static void addSecret(std::string secret);
  static void removeSecret(const std::string& secret);
  static std::string masked(std::string_view text);
};

}  // namespace vorla::platform
