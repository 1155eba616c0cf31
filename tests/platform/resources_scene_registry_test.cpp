/*
 * Tests the registry that maps storyboard names and scene identifiers to factories. A Storyboard
 * instantiates controllers through these factories, checks the requested class and leaves the view
 * unloaded, so the presenter can fill fields before loadView and viewDidLoad run. Registrations
 * are process-wide, so each test unregisters its scenes, or relies on a TestEnvironment scope to
 * drop them.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "resources/scene_registry.h"
#include "tests/support/main_loop.h"

namespace vorla {
namespace {

// An empty controller subclass, used to tell a matching class from a plain ViewController.
class Page : public platform::ViewController {};

// A page as the library's scenes are written: views and outlets built in loadView(), set up from
// the fields the presenter filled in viewDidLoad().
class GreetingPage : public platform::ViewController {
 public:
  std::string name;  // filled by the presenter after instantiation
  std::shared_ptr<platform::Label> greetingLabel;
  std::vector<std::string> calls;

  // Builds the views and connects the outlet. This runs only when the view is first asked for, not
  // at instantiation.
  void loadView() override {
    calls.push_back("loadView");
    auto root = std::make_shared<platform::View>(platform::Rect{0, 0, 320, 480});
    greetingLabel = std::make_shared<platform::Label>();
    root->addSubview(greetingLabel);
    setView(root);
  }
  // Runs after loadView, so greetingLabel exists and name already holds what the presenter set.
  void viewDidLoad() override {
    calls.push_back("viewDidLoad");
    greetingLabel->setText("Hello, " + name);
  }
};

using SceneRegistryTest = testing::MainLoopTest;

TEST_F(SceneRegistryTest, InstantiatesRegisteredScenesOfTheRightClass) {
  int made = 0;
  // The counter shows that the factory runs once per instantiate call; nothing is cached.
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
  // An unknown identifier and a known identifier under another storyboard name both give nullptr.
  EXPECT_EQ(storyboard.instantiateViewController("Missing"), nullptr);
  EXPECT_EQ(Storyboard("Other").instantiateViewController("TestPage"), nullptr);
  // Unregistering keeps this scene out of the later tests in the same process.
  SceneRegistry::unregisterScene(kVorlaStoryboardName, "TestPage");
  EXPECT_FALSE(SceneRegistry::contains(kVorlaStoryboardName, "TestPage"));
}

TEST_F(SceneRegistryTest, WrongClassGivesNone) {
  SceneRegistry::registerScene(kVorlaStoryboardName, "Plain",
                               [] { return std::make_shared<platform::ViewController>(); });
  // The factory makes a plain ViewController, so a request for Page yields nothing instead of the
  // wrong type.
  EXPECT_EQ(Storyboard(kVorlaStoryboardName).instantiate<Page>("Plain"), nullptr);
  SceneRegistry::unregisterScene(kVorlaStoryboardName, "Plain");
}

TEST_F(SceneRegistryTest, PageFieldsFilledAfterInstantiationReachViewDidLoad) {
  SceneRegistry::registerPage<GreetingPage>(kVorlaStoryboardName, "Greeting");
  auto page = Storyboard(kVorlaStoryboardName).instantiate<GreetingPage>("Greeting");
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->isViewLoaded()) << "the view waits for its first use";
  EXPECT_TRUE(page->calls.empty());

  // Set before the first view() call, which is when viewDidLoad reads it.
  page->name = "Ada";
  auto view = page->view();
  ASSERT_NE(page->greetingLabel, nullptr) << "outlets are connected by loadView()";
  EXPECT_EQ(page->greetingLabel->superview(), view);
  EXPECT_EQ(page->greetingLabel->text(), "Hello, Ada");
  // A second view() call must not rerun loadView or viewDidLoad; the log holds each once.
  page->view();
  EXPECT_EQ(page->calls, (std::vector<std::string>{"loadView", "viewDidLoad"}));
}

TEST_F(SceneRegistryTest, FactoryThatLoadsTheViewIsReported) {
  SceneRegistry::registerScene(kVorlaStoryboardName, "Eager", [] {
    auto page = std::make_shared<GreetingPage>();
    // A factory that loads its view early would run viewDidLoad before the presenter's fields are
    // set. The storyboard reports this as a non-fatal gtest failure with the quoted text.
    page->loadViewIfNeeded();
    return page;
  });
  EXPECT_NONFATAL_FAILURE(Storyboard(kVorlaStoryboardName).instantiateViewController("Eager"),
                          "loaded its view before the presenter");
}

TEST_F(SceneRegistryTest, ScenesRegisteredByATestGoWithItsEnvironment) {
  const auto before = SceneRegistry::identifiers(kVorlaStoryboardName);
  {
    // Scenes registered while this inner environment lives are removed when it is destroyed at the
    // closing brace.
    testing::TestEnvironment inner;
    SceneRegistry::registerPage<Page>(kVorlaStoryboardName, "Temporary");
    EXPECT_TRUE(SceneRegistry::contains(kVorlaStoryboardName, "Temporary"));
  }
  EXPECT_FALSE(SceneRegistry::contains(kVorlaStoryboardName, "Temporary"));
  EXPECT_EQ(SceneRegistry::identifiers(kVorlaStoryboardName), before);
}

}  // namespace
}  // namespace vorla
