#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

namespace vorla {

// The library's storyboard.
inline constexpr const char* kVorlaStoryboardName = "Vorla";

// Stands in for storyboards: a storyboard name and a scene identifier map to a factory that builds
// the scene's view controller with its views made and its outlets connected. The code that builds
// a page registers its scene (explicitly: registrations in static objects of a static library are
// not linked in). Safe from any thread; factories run on the caller's thread (the main thread).
class SceneRegistry {
 public:
  using Factory = std::function<std::shared_ptr<platform::ViewController>()>;

  // Registers or replaces the scene.
  static void registerScene(const std::string& storyboard, const std::string& identifier, Factory factory);
  static void unregisterScene(const std::string& storyboard, const std::string& identifier);
  static bool contains(const std::string& storyboard, const std::string& identifier);
  static std::vector<std::string> identifiers(const std::string& storyboard);
  // A new controller of the scene; none for an unknown scene or a factory that yields none.
  static std::shared_ptr<platform::ViewController> instantiate(const std::string& storyboard,
                                                               const std::string& identifier);
};

// A storyboard by name, as screens load them.
class Storyboard {
 public:
  explicit Storyboard(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  std::shared_ptr<platform::ViewController> instantiateViewController(const std::string& identifier) const {
    return SceneRegistry::instantiate(name_, identifier);
  }
  // The scene's controller when it is of the expected class, else none.
  template <class T>
  std::shared_ptr<T> instantiate(const std::string& identifier) const {
    return std::dynamic_pointer_cast<T>(instantiateViewController(identifier));
  }

 private:
  std::string name_;
};

}  // namespace vorla
