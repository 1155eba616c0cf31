// Internal header: not installed; hosts never include it.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace vorla::platform {

// Watches the kernel's routing socket for changes of links, addresses and routes on a thread of
// its own. Destroying the watcher stops and joins the thread; no call of onChange starts after
// that.
class RouteChangeWatcher {
 public:
  // onChange runs on the watcher's thread, once for each burst of kernel messages.
  // Null when the routing socket cannot be opened.
  static std::unique_ptr<RouteChangeWatcher> start(std::function<void()> onChange);

  ~RouteChangeWatcher();
  RouteChangeWatcher(const RouteChangeWatcher&) = delete;
  RouteChangeWatcher& operator=(const RouteChangeWatcher&) = delete;

 private:
  RouteChangeWatcher(int netlinkFd, int stopFd, std::function<void()> onChange);
  void loop();

  int netlinkFd_;
  int stopFd_;
  std::function<void()> onChange_;
  std::thread thread_;
};

}  // namespace vorla::platform
