#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "liveness/random_source.h"

namespace vorla {

inline constexpr std::string_view kSpokenCodeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr size_t kSpokenCodeLength = 6;

// A new code to read aloud: six characters, each drawn independently and uniformly from the alphabet.
std::string makeSpokenCode(RandomSource& random);

}  // namespace vorla
