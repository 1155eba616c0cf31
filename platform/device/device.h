#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorla::platform {

// Facts about the device the library runs on. Each is read once, on first use, thread-safely.
class Device {
 public:
  // The hardware identifier (uname's machine field, e.g. "x86_64").
  static const std::string& machineIdentifier();
  // The operating system's name and version (uname's sysname and release).
  static const std::string& systemName();
  static const std::string& systemVersion();
  // The model a simulator stands for, from "SIMULATOR_MODEL_IDENTIFIER", when set.
  static const std::optional<std::string>& simulatorModelIdentifier();

  // The host application's identifier; the host sets it, empty by default.
  static std::string applicationIdentifier();
  static void setApplicationIdentifier(std::string identifier);

  // A random UUID made once per installation and kept in the user's data directory
  // ($XDG_DATA_HOME or ~/.local/share, then "vorla/vendor-identifier"); never a machine id.
  static const std::string& vendorIdentifier();
  // The same, kept in the given file: read when it holds a UUID, otherwise made and written.
  static std::string vendorIdentifierStoredAt(const std::filesystem::path& file);
};

}  // namespace vorla::platform
