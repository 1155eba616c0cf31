/*
 * Resolves images and localised strings. A Bundle keeps, under one mutex, registered images, a
 * cache of images loaded from its resource directory, and string tables. image() looks in that
 * order before probing files. System images are drawn rather than loaded: makeSymbol() draws a few
 * named glyphs as template images on a 24-point canvas, and systemImage() caches each result,
 * misses included.
 */
#include "platform/ui/bundle.h"

#include <cmath>
#include <functional>
#include <numbers>

#include "platform/graphics/graphics_context.h"

namespace vorla::platform {
namespace {

// All coordinates in makeSymbol() lie within this 24-point square.
constexpr double kSymbolSizePoints = 24;
constexpr double kSymbolScale = 3;

BezierPath bolt() {
  BezierPath p;
  p.moveTo({14, 2});
  p.addLineTo({5, 14});
  p.addLineTo({11, 14});
  p.addLineTo({9, 22});
  p.addLineTo({19, 9});
  p.addLineTo({13, 9});
  p.close();
  return p;
}

Image drawSymbol(const std::function<void(GraphicsContext&)>& draw) {
  GraphicsContext context({kSymbolSizePoints, kSymbolSizePoints}, kSymbolScale);
  draw(context);
  // Every symbol is marked as a template image, whatever ink colour was used to draw it.
  return context.makeImage().withRenderingMode(ImageRenderingMode::alwaysTemplate);
}

std::optional<Image> makeSymbol(const std::string& name) {
  const Color ink = Color::black();
  if (name == "bolt.fill")
    return drawSymbol([&](GraphicsContext& c) { c.fill(bolt(), ink, FillRule::nonZero); });
  if (name == "bolt.slash.fill") {
    return drawSymbol([&](GraphicsContext& c) {
      c.fill(bolt(), ink, FillRule::nonZero);
      BezierPath slash;
      slash.moveTo({3, 3});
      slash.addLineTo({21, 21});
      c.stroke(slash, ink, 2);
    });
  }
  if (name == "wand.and.rays.inverse") {
    return drawSymbol([&](GraphicsContext& c) {
      BezierPath wand;
      wand.moveTo({4, 20});
      wand.addLineTo({15, 9});
      c.stroke(wand, ink, 3);
      for (int i = 0; i < 6; ++i) {
        const double a = i * std::numbers::pi / 3;
        BezierPath ray;
        ray.moveTo({18 + 2 * std::cos(a), 6 + 2 * std::sin(a)});
        ray.addLineTo({18 + 5 * std::cos(a), 6 + 5 * std::sin(a)});
        c.stroke(ray, ink, 1.5);
      }
    });
  }
  if (name == "rotate.right") {
    return drawSymbol([&](GraphicsContext& c) {
      c.stroke(BezierPath::arc({12, 13}, 7, -std::numbers::pi * 0.9, std::numbers::pi * 0.6, true), ink, 2);
      BezierPath head;
      head.moveTo({15, 2});
      head.addLineTo({21, 6});
      head.addLineTo({15, 10});
      head.close();
      c.fill(head, ink, FillRule::nonZero);
    });
  }
  if (name == "xmark") {
    return drawSymbol([&](GraphicsContext& c) {
      BezierPath x;
      x.moveTo({5, 5});
      x.addLineTo({19, 19});
      x.moveTo({19, 5});
      x.addLineTo({5, 19});
      c.stroke(x, ink, 2.5);
    });
  }
  if (name == "checkmark") {
    return drawSymbol([&](GraphicsContext& c) {
      BezierPath check;
      check.moveTo({4, 13});
      check.addLineTo({10, 19});
      check.addLineTo({20, 5});
      c.stroke(check, ink, 2.5);
    });
  }
  if (name == "camera.fill") {
    return drawSymbol([&](GraphicsContext& c) {
      c.fill(BezierPath::roundedRect({2, 7, 20, 14}, 3), ink, FillRule::nonZero);
      c.fill(BezierPath::rect({8, 4, 8, 4}), ink, FillRule::nonZero);
      c.fill(BezierPath::oval({8, 10, 8, 8}), Color::clear(), FillRule::nonZero);
    });
  }
  // Names matching none of the branches above get no image.
  return std::nullopt;
}

}  // namespace

Bundle& Bundle::main() {
  // A function-local static is built once on first use, even across threads; main() and library()
  // are two distinct instances.
  static Bundle bundle;
  return bundle;
}

Bundle& Bundle::library() {
  static Bundle bundle;
  return bundle;
}

void Bundle::setResourceDirectory(std::optional<std::filesystem::path> directory) {
  std::lock_guard lock(mutex_);
  directory_ = std::move(directory);
  // Cached loads came from the old directory, so they are dropped; registered images and string
  // tables survive.
  cache_.clear();
}

std::optional<std::filesystem::path> Bundle::resourceDirectory() const {
  std::lock_guard lock(mutex_);
  return directory_;
}

void Bundle::registerImage(const std::string& name, Image image) {
  std::lock_guard lock(mutex_);
  registered_[name] = std::move(image);
}

std::optional<Image> Bundle::image(const std::string& name) const {
  if (name.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (auto it = registered_.find(name); it != registered_.end()) return it->second;
  if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  // Names containing ".." or '/' are refused, so a lookup can only name files directly inside the
  // resource directory.
  if (!directory_ || name.find("..") != std::string::npos || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  const struct {
    const char* suffix;
    double scale;
  } candidates[] = {{"@3x.png", 3}, {"@2x.png", 2}, {".png", 1}, {".jpg", 1}};
  for (const auto& c : candidates) {
    const auto file = *directory_ / (name + c.suffix);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    // A file that fails to load falls through to the next candidate. Misses are not cached, so the
    // directory is probed again on every call.
    if (auto loaded = Image::load(file, c.scale)) {
      cache_[name] = *loaded;
      return loaded;
    }
  }
  return std::nullopt;
}

void Bundle::setStrings(const std::string& table, std::map<std::string, std::string> strings) {
  std::lock_guard lock(mutex_);
  // An empty table name means "Localizable", the same mapping string() applies.
  tables_[table.empty() ? "Localizable" : table] = std::move(strings);
}

std::optional<std::string> Bundle::string(const std::string& key, const std::string& table) const {
  std::lock_guard lock(mutex_);
  auto t = tables_.find(table.empty() ? "Localizable" : table);
  if (t == tables_.end()) return std::nullopt;
  auto it = t->second.find(key);
  if (it == t->second.end()) return std::nullopt;
  return it->second;
}

void Bundle::reset() {
  std::lock_guard lock(mutex_);
  // Unlike setResourceDirectory(), this also clears registered images and string tables.
  directory_.reset();
  registered_.clear();
  cache_.clear();
  tables_.clear();
}

std::string localizedString(const std::string& key, const std::string& table, const Bundle& bundle,
                            const std::string& value, const std::string&) {
  if (auto found = bundle.string(key, table)) return *found;
  // Falls back to value, or to the key itself when value is empty; the last parameter is ignored.
  return value.empty() ? key : value;
}

std::optional<Image> imageNamed(const std::string& name, const Bundle& bundle) {
  return bundle.image(name);
}

std::optional<Image> systemImage(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<Image>> cache;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  auto made = makeSymbol(name);
  // Misses are stored as nullopt too, so each name is drawn at most once per process.
  cache[name] = made;
  return made;
}

}  // namespace vorla::platform
