#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/main_loop.h"

namespace vorla::testing {

// A main-loop test with a visible key window showing a plain root controller; the application's
// windows, the transition log and the haptic log are cleared before and after (by the test
// environment every main-loop test owns).
class UIWindowTest : public MainLoopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ViewController> root;
};

// A controller that writes its lifecycle calls ("name.viewWillAppear", ...) into a shared log.
class RecordingViewController : public platform::ViewController {
 public:
  RecordingViewController(std::string name, std::shared_ptr<std::vector<std::string>> log)
      : name_(std::move(name)), log_(std::move(log)) {}

  void viewDidLoad() override { record("viewDidLoad"); }
  void viewWillAppear(bool) override { record("viewWillAppear"); }
  void viewDidAppear(bool) override { record("viewDidAppear"); }
  void viewWillDisappear(bool) override { record("viewWillDisappear"); }
  void viewDidDisappear(bool) override { record("viewDidDisappear"); }
  void willMove(platform::ViewController* parent) override { record(parent ? "willMove" : "willMove(nil)"); }
  void didMove(platform::ViewController* parent) override { record(parent ? "didMove" : "didMove(nil)"); }
  void viewDidLayoutSubviews() override { ++layoutPasses; }

  const std::string& name() const { return name_; }
  int layoutPasses = 0;

 private:
  void record(const char* what) { log_->push_back(name_ + "." + what); }
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace vorla::testing
