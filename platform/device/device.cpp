/*
 * Reports facts about the host. The uname fields and a simulator variable are cached once in
 * function-local statics, and a host-set application identifier sits behind a mutex. A
 * per-installation UUID is kept in a file under the user's data directory. The vendor identifier
 * is read from that file, or, when the file is missing or holds no UUID, made and written through
 * a temporary file and a rename.
 */
#include "platform/device/device.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/uuid/uuid.h"

namespace vorla::platform {
namespace {

const utsname& uname() {
  // Initialized once; C++ makes concurrent first calls wait for it.
  static const utsname name = [] {
    utsname n{};
    ::uname(&n);
    return n;
  }();
  return name;
}

std::mutex& applicationMutex() {
  static std::mutex m;
  return m;
}

std::string& applicationIdentifierStorage() {
  static std::string id;
  return id;
}

bool looksLikeUUID(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Accepts 8-4-4-4-12 groups of hex digits in either case; a 36-character text with a dash at
    // index 9 is refused.
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::filesystem::path dataDirectory() {
  // An empty variable counts as unset, so lookup falls through to HOME and then to the temp
  // directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vorla";
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / "vorla";
  }
  return std::filesystem::temp_directory_path() / "vorla";
}

}  // namespace

const std::string& Device::machineIdentifier() {
  static const std::string id = uname().machine;
  return id;
}

const std::string& Device::systemName() {
  static const std::string name = uname().sysname;
  return name;
}

const std::string& Device::systemVersion() {
  static const std::string version = uname().release;
  return version;
}

const std::optional<std::string>& Device::simulatorModelIdentifier() {
  static const std::optional<std::string> model = []() -> std::optional<std::string> {
    const char* value = std::getenv("SIMULATOR_MODEL_IDENTIFIER");
    if (!value) return std::nullopt;
    return std::string(value);
  }();
  return model;
}

std::string Device::applicationIdentifier() {
  std::lock_guard lock(applicationMutex());
  return applicationIdentifierStorage();
}

void Device::setApplicationIdentifier(std::string identifier) {
  std::lock_guard lock(applicationMutex());
  applicationIdentifierStorage() = std::move(identifier);
}

std::string Device::vendorIdentifierStoredAt(const std::filesystem::path& file) {
  {
    std::ifstream in(file);
    std::string stored;
    // Only the first line is read, and getline drops its newline, so a UUID written as below
    // passes.
    if (in && std::getline(in, stored) && looksLikeUUID(stored)) return stored;
  }
  std::string made = makeUUID();
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // Written beside and renamed, so a reader never sees half a file.
  const auto temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << made << '\n';
  }
  std::filesystem::rename(temporary, file, ec);
  // When the rename fails, the new UUID is still returned but not kept, so the next call makes
  // another.
  if (ec) std::filesystem::remove(temporary, ec);
  return made;
}

const std::string& Device::vendorIdentifier() {
  static const std::string id = vendorIdentifierStoredAt(dataDirectory() / "vendor-identifier");
  return id;
}

}  // namespace vorla::platform
