/*
 * Fills buffers from getrandom, retrying interrupted or partial reads and aborting on any other
 * failure, then formats sixteen such bytes as a version-4 UUID.
 */
#include "platform/uuid/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vorla::platform {

void secureRandomBytes(void* buffer, size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::getrandom(bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without a secure source there is nothing safe to fall back to.
      std::perror("vorla: getrandom");
      std::abort();
    }
    // A read may return fewer bytes than asked, so the loop advances past them and requests the
    // rest.
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

std::string makeUUID() {
  std::array<uint8_t, 16> b{};
  secureRandomBytes(b.data(), b.size());
  // High nibble of byte 6 becomes 4: version 4.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  // Top two bits of byte 8 become 10: the RFC 4122 variant.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, four hyphens and the terminator.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace vorla::platform
