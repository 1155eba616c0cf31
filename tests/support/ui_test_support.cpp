#include "tests/support/ui_test_support.h"

#include "platform/ui/application.h"

namespace vorla::testing {

// The application, the logs and the screen start clean through the test environment.
void UIWindowTest::SetUp() {
  MainLoopTest::SetUp();
  window = std::make_shared<platform::Window>();
  root = std::make_shared<platform::ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
}

void UIWindowTest::TearDown() {
  MainLoopTest::TearDown();
  platform::Application::shared().reset();
  window.reset();
  root.reset();
}

}  // namespace vorla::testing
