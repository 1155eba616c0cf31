#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/image/image.h"

namespace vorla::platform {

// A place resources come from: the host application's main bundle or the library's own.
// Images are found among those registered in code, then as files in the resource directory
// ("<name>@3x.png", "<name>@2x.png", "<name>.png", "<name>.jpg"); localised texts come from
// tables registered in code. Safe from any thread.
class Bundle {
 public:
  static Bundle& main();
  static Bundle& library();

  void setResourceDirectory(std::optional<std::filesystem::path> directory);
  std::optional<std::filesystem::path> resourceDirectory() const;

  void registerImage(const std::string& name, Image image);
  // The image of the name, or none. Asking twice gives the same image (same pixels).
  std::optional<Image> image(const std::string& name) const;

  // A table of translations ("" is the default table, "Localizable").
  void setStrings(const std::string& table, std::map<std::string, std::string> strings);
  std::optional<std::string> string(const std::string& key, const std::string& table) const;

  // Forgets registered images, strings, the cache and the resource directory.
  void reset();

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> directory_;
  std::map<std::string, Image> registered_;
  mutable std::map<std::string, Image> cache_;
  std::map<std::string, std::map<std::string, std::string>> tables_;
};

// The text for the key in the bundle's table; without a translation, `value` when it is not
// empty, else the key itself. The comment is for translators only.
std::string localizedString(const std::string& key, const std::string& table = {},
                            const Bundle& bundle = Bundle::main(), const std::string& value = {},
                            const std::string& comment = {});

// An image of the bundle by name (the platform's named-image lookup).
std::optional<Image> imageNamed(const std::string& name, const Bundle& bundle = Bundle::main());

// A system symbol image by name, drawn as a template; none for a symbol the system lacks.
// Known: "bolt.fill", "bolt.slash.fill", "wand.and.rays.inverse", "rotate.right", "xmark",
// "camera.fill", "checkmark".
std::optional<Image> systemImage(const std::string& name);

}  // namespace vorla::platform
