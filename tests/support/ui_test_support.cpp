#include "tests/support/ui_test_support.h"

#include "platform/ui/application.h"
#include "platform/ui/feedback_generator.h"

namespace vorla::testing {

void UIWindowTest::SetUp() {
  MainLoopTest::SetUp();
  platform::Application::shared().reset();
  platform::TransitionLog::clear();
  platform::HapticLog::clear();
  platform::DeviceOrientationState::reset();
  window = std::make_shared<platform::Window>();
  root = std::make_shared<platform::ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
}

void UIWindowTest::TearDown() {
  MainLoopTest::TearDown();
  platform::Application::shared().reset();
  platform::TransitionLog::clear();
  platform::HapticLog::clear();
  window.reset();
  root.reset();
}

}  // namespace vorla::testing
