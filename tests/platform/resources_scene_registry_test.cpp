#include <gtest/gtest.h>

#include "resources/scene_registry.h"

namespace vorla {
namespace {

class Page : public platform::ViewController {};

TEST(SceneRegistryTest, InstantiatesRegisteredScenesOfTheRightClass) {
  int made = 0;
  SceneRegistry::registerScene(kVorlaStoryboardName, "TestPage", [&] {
    ++made;
    return std::make_shared<Page>();
  });
  const Storyboard storyboard(kVorlaStoryboardName);
  auto a = storyboard.instantiate<Page>("TestPage");
  auto b = storyboard.instantiate<Page>("TestPage");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b) << "every instantiation makes a new controller";
  EXPECT_EQ(made, 2);
  EXPECT_EQ(storyboard.instantiateViewController("Missing"), nullptr);
  EXPECT_EQ(Storyboard("Other").instantiateViewController("TestPage"), nullptr);
  SceneRegistry::unregisterScene(kVorlaStoryboardName, "TestPage");
  EXPECT_FALSE(SceneRegistry::contains(kVorlaStoryboardName, "TestPage"));
}

TEST(SceneRegistryTest, WrongClassGivesNone) {
  SceneRegistry::registerScene(kVorlaStoryboardName, "Plain",
                               [] { return std::make_shared<platform::ViewController>(); });
  EXPECT_EQ(Storyboard(kVorlaStoryboardName).instantiate<Page>("Plain"), nullptr);
  SceneRegistry::unregisterScene(kVorlaStoryboardName, "Plain");
}

}  // namespace
}  // namespace vorla
