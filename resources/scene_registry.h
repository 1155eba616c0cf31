#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/view_controller.h"

namespace vorla {

// The library's storyboard.
inline constexpr const char* kVorlaStoryboardName = "Vorla";

// Stands in for storyboards: a storyboard name and a scene identifier map to a factory that makes
// the scene's view controller. The code that builds a page registers its scene (explicitly:
// registrations in static objects of a static library are not linked in). Safe from any thread;
// factories run on the caller's thread (the main thread).
//
// Loading a scene goes in this order, as with a storyboard:
//   1. the factory makes the controller and nothing more: it must not touch the view;
//   2. the presenter fills the page's fields (delegate, images, texts) on the new controller;
//   3. the first access to the view calls the page's loadView(), which builds its views and
//      connects its outlets, then viewDidLoad(), which sees the fields the presenter filled.
// A factory that loads the view breaks step 2 and is reported as a programming error.
class SceneRegistry {
 public:
  using Factory = std::function<std::shared_ptr<platform::ViewController>()>;
  // Every registration, by storyboard and identifier.
  using Scenes = std::map<std::pair<std::string, std::string>, Factory>;

  // Registers or replaces the scene.
  static void registerScene(const std::string& storyboard, const std::string& identifier, Factory factory);
  // Registers a page class made with its default constructor.
  template <class Page>
  static void registerPage(const std::string& storyboard, const std::string& identifier) {
    registerScene(storyboard, identifier, [] { return std::make_shared<Page>(); });
  }
  static void unregisterScene(const std::string& storyboard, const std::string& identifier);
  static bool contains(const std::string& storyboard, const std::string& identifier);
  static std::vector<std::string> identifiers(const std::string& storyboard);
  // A new controller of the scene, its view not loaded yet; none for an unknown scene or a
  // factory that yields none.
  static std::shared_ptr<platform::ViewController> instantiate(const std::string& storyboard,
                                                               const std::string& identifier);

  // Every registration, and putting a saved set back (tests register scenes of their own).
  static Scenes scenes();
  static void restoreScenes(Scenes scenes);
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
