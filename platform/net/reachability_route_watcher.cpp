/*
 * Turns the kernel's routing-socket traffic into plain change signals: a netlink socket subscribed
 * to link, address and route events and an eventfd used only to stop are watched together by one
 * thread that the constructor starts. Each time that thread wakes with messages it reads all of
 * them, throws their contents away and calls onChange once. The destructor signals the eventfd,
 * joins the thread and only then closes both descriptors, so the loop never polls a closed one.
 */
#include "platform/net/reachability_route_watcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace vorla::platform {
namespace {

// Link state and IPv4/IPv6 address and route changes; other routing events are never delivered to
// the socket.
constexpr unsigned kWatchedGroups =
    RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

int openRoutingSocket() {
  // Non-blocking, so drain() can read until the queue is empty and get EAGAIN instead of stalling
  // the watcher thread.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = kWatchedGroups;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads every pending message; true when at least one arrived (an overrun counts as a change:
// messages were lost, so something changed).
bool drain(int fd) {
  std::array<char, 16384> buffer;
  bool any = false;
  for (;;) {
    // Only whether something arrived matters; the message contents are never parsed.
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOBUFS) {
      any = true;
      continue;
    }
    // EAGAIN (queue empty), a zero-length read or any other error ends the burst.
    return any;
  }
}

}  // namespace

std::unique_ptr<RouteChangeWatcher> RouteChangeWatcher::start(std::function<void()> onChange) {
  const int netlinkFd = openRoutingSocket();
  if (netlinkFd < 0) return nullptr;
  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) {
    ::close(netlinkFd);
    return nullptr;
  }
  // The thread starts inside the constructor, so onChange may already run before start() returns.
  return std::unique_ptr<RouteChangeWatcher>(new RouteChangeWatcher(netlinkFd, stopFd, std::move(onChange)));
}

RouteChangeWatcher::RouteChangeWatcher(int netlinkFd, int stopFd, std::function<void()> onChange)
    : netlinkFd_(netlinkFd), stopFd_(stopFd), onChange_(std::move(onChange)) {
  // Runs last in the constructor, after every member the loop reads has been set.
  thread_ = std::thread([this] { loop(); });
}

RouteChangeWatcher::~RouteChangeWatcher() {
  const uint64_t one = 1;
  // Retried on EINTR: the join below relies on this wake-up reaching poll().
  while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(netlinkFd_);
  ::close(stopFd_);
}

void RouteChangeWatcher::loop() {
  for (;;) {
    // Rebuilt on each pass, since poll() overwrites revents.
    std::array<pollfd, 2> fds{{{stopFd_, POLLIN, 0}, {netlinkFd_, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Any other poll failure ends the thread; the destructor's join still returns.
      return;
    }
    // Checked before the netlink socket, so a stop request ends the loop even when messages are
    // still pending.
    if (fds[0].revents != 0) return;
    // A socket error (usually an overrun) is reported by recv; an invalid socket ends the watch.
    if (fds[1].revents & POLLNVAL) return;
    if (drain(netlinkFd_) && onChange_) onChange_();
  }
}

}  // namespace vorla::platform
