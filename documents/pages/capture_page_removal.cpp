/*
 * Removes stacked capture pages one at a time. capturePagesFrom walks from the top page down its
 * presenters and collects weak references. removeCapturePages turns off input on the pages.
 * removeFrom then dismisses the page at one index and, after a pause on the main queue, calls
 * itself with the next index on the same shared list until done runs.
 */
#include "documents/pages/capture_page_removal.h"

#include <utility>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/ui/view.h"

namespace vorla {

using platform::DispatchQueue;
using platform::ViewController;

std::vector<std::weak_ptr<ViewController>> capturePagesFrom(const std::shared_ptr<ViewController>& top,
                                                            int count) {
  std::vector<std::weak_ptr<ViewController>> pages;
  // Example: top C, presented by B, which is presented by A, with count 2 gives [C, B]; a count of
  // zero or less gives an empty list.
  for (auto page = top; page && static_cast<int>(pages.size()) < count;
       page = page->presentingViewController())
    pages.push_back(page);
  return pages;
}

namespace {

void removeFrom(std::shared_ptr<std::vector<std::weak_ptr<ViewController>>> pages, size_t next,
                double pauseSeconds, std::function<void()> done) {
  // With an empty list, done runs at once, before removeCapturePages returns.
  if (next == pages->size()) {
    if (done) done();
    return;
  }
  // Mutable so that done can be moved out of the capture; the next step still runs after the pause
  // when no dismissal happened.
  auto pause = [pages, next, pauseSeconds, done = std::move(done)]() mutable {
    DispatchQueue::main().asyncAfter(pauseSeconds,
                                     [pages, next, pauseSeconds, done = std::move(done)]() mutable {
                                       removeFrom(std::move(pages), next + 1, pauseSeconds, std::move(done));
                                     });
  };
  const auto page = (*pages)[next].lock();
  // Through its presenter, so that the page goes with anything shown over it.
  const auto presenter = page ? page->presentingViewController() : nullptr;
  if (presenter) {
    presenter->dismiss(false, std::move(pause));
  } else {
    pause();
  }
}

}  // namespace

void removeCapturePages(std::vector<std::weak_ptr<ViewController>> pages, double pauseSeconds,
                        std::function<void()> done) {
  for (const auto& weak : pages) {
    if (const auto page = weak.lock()) {
      // Pages whose view has not been loaded are skipped.
      if (const auto view = page->viewIfLoaded()) view->setUserInteractionEnabled(false);
    }
  }
  removeFrom(std::make_shared<std::vector<std::weak_ptr<ViewController>>>(std::move(pages)), 0, pauseSeconds,
             std::move(done));
}

}  // namespace vorla
