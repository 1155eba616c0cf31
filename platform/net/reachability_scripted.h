#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/net/reachability_ref.h"

namespace vorla::platform {

// A reachability target whose flags a test or a host's own test sets by hand. Each setFlags()
// while a callback and a queue are attached queues one change delivery, as a real target does
// when the network changes.
class ScriptedReachabilityRef final : public ReachabilityRef {
 public:
  explicit ScriptedReachabilityRef(std::optional<ReachabilityFlags> flags = 0);

  std::optional<ReachabilityFlags> flags() override;
  bool setCallback(Callback callback) override;
  bool setDispatchQueue(std::shared_ptr<DispatchQueue> queue) override;

  // nullopt makes every read fail.
  void setFlags(std::optional<ReachabilityFlags> flags);
  void setRefusesCallback(bool refuses);
  void setRefusesDispatchQueue(bool refuses);

  // How many times a (non-empty) callback was installed.
  int callbackRegistrations() const;
  bool hasCallback() const;
  bool hasDispatchQueue() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorla::platform
