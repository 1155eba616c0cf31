/*
 * Keeps one process-wide map from a storyboard name and scene identifier to a factory, guarded by
 * a single mutex that every operation locks. Registration, removal and lookups work on the map
 * under that lock. The instantiate method copies the factory out, calls it unlocked and then
 * checks that the new controller has not loaded its view.
 */
#include "resources/scene_registry.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/dispatch/programming_error.h"

namespace vorla {
namespace {

struct Registry {
  std::mutex mutex;
  SceneRegistry::Scenes factories;
};

// A function-local static is built on its first call, with thread-safe initialization, whichever
// caller comes first.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void SceneRegistry::registerScene(const std::string& storyboard, const std::string& identifier,
                                  Factory factory) {
  std::lock_guard lock(registry().mutex);
  // Indexing with operator[] inserts a new key or overwrites the factory of an existing one.
  registry().factories[{storyboard, identifier}] = std::move(factory);
}

void SceneRegistry::unregisterScene(const std::string& storyboard, const std::string& identifier) {
  std::lock_guard lock(registry().mutex);
  registry().factories.erase({storyboard, identifier});
}

bool SceneRegistry::contains(const std::string& storyboard, const std::string& identifier) {
  std::lock_guard lock(registry().mutex);
  return registry().factories.contains({storyboard, identifier});
}

// The map is ordered by the (storyboard, identifier) pair, so for a storyboard holding "B" and "A"
// the result is ["A", "B"].
std::vector<std::string> SceneRegistry::identifiers(const std::string& storyboard) {
  std::lock_guard lock(registry().mutex);
  std::vector<std::string> ids;
  for (const auto& [key, _] : registry().factories) {
    if (key.first == storyboard) ids.push_back(key.second);
  }
  return ids;
}

std::shared_ptr<platform::ViewController> SceneRegistry::instantiate(const std::string& storyboard,
                                                                     const std::string& identifier) {
  Factory factory;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().factories.find({storyboard, identifier});
    if (it == registry().factories.end()) return nullptr;
    // A copy is taken, so a registration changed during the call cannot alter the factory being
    // run.
    factory = it->second;
  }
  // Outside the lock: a factory may instantiate other scenes.
  auto controller = factory ? factory() : nullptr;
  // The controller is still returned after the report; the caller gets it either way.
  if (controller && controller->isViewLoaded()) {
    platform::reportProgrammingError("the factory of scene \"" + identifier +
                                     "\" loaded its view before the presenter could fill the page's fields");
  }
  return controller;
}

SceneRegistry::Scenes SceneRegistry::scenes() {
  std::lock_guard lock(registry().mutex);
  // The caller receives a copy, which later registrations do not change.
  return registry().factories;
}

void SceneRegistry::restoreScenes(Scenes scenes) {
  std::lock_guard lock(registry().mutex);
  // The replaced factories (and whatever they capture) go outside the lock.
  std::swap(registry().factories, scenes);
}

}  // namespace vorla
