#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

namespace vorla {

// The capture pages stacked under and including `top`, topmost first: `top`, its presenter, and so on,
// at most `count` of them.
std::vector<std::weak_ptr<platform::ViewController>> capturePagesFrom(
    const std::shared_ptr<platform::ViewController>& top, int count);

// Takes the pages away one at a time, topmost first, without animation, waiting `pauseSeconds` on the
// main queue after each dismissal; then calls `done` on the main queue. From the start the pages take
// no input, so that a second tap meant for a page already gone does not land on the one beneath; and
// each step dismisses the page it expects, not whatever is on top. A page already taken away is
// skipped. Main thread.
void removeCapturePages(std::vector<std::weak_ptr<platform::ViewController>> pages, double pauseSeconds,
                        std::function<void()> done);

}  // namespace vorla
