#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace vorla::gallery {

// One screen in one state. `show` puts the screen into a fresh key window's hierarchy (as root,
// presented, or pushed) and drives it into the state to draw; the program then runs the main
// queue until idle and writes the window to <outdir>/<group>-<name>.png.
struct Shot {
  std::string group;
  std::string name;
  std::function<void(platform::Window& window)> show;
};

// Each subsystem's shots live in a file of its own in this folder and add themselves with a
// static `Registration`, so groups never edit one another's files.
class Registration {
 public:
  explicit Registration(Shot shot);
};

}  // namespace vorla::gallery
