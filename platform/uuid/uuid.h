#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vorla::platform {

// Bytes from the system's secure random source (getrandom).
void secureRandomBytes(void* buffer, size_t size);

// A random version-4 UUID in upper case, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeUUID();

}  // namespace vorla::platform
