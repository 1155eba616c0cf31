#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "records/vorla_error.h"

namespace vorla {

// Receives the outcome of closing the journey.
class VorlaCloseJourneyDelegate {
 public:
  virtual ~VorlaCloseJourneyDelegate() = default;
  virtual void didFinishCloseJourneyWithSuccess() = 0;
  // A missing journey, an undecodable reply or a failed request.
  virtual void didFinishCloseJourneyWithError(const VorlaError& error) = 0;
};

// Tells the service that the journey is finished; changes no local state. The one object comes
// from Vorla::closeJourney().
class VorlaCloseJourney : public std::enable_shared_from_this<VorlaCloseJourney> {
 public:
  // Without a journey token (absent or empty) the delegate hears journeyIsNotGenerated at once,
  // on the calling thread. The customer identifier sent is the argument's, empty when absent.
  void closeJourneyAPI(const std::optional<std::string>& customerId);

  std::shared_ptr<VorlaCloseJourneyDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VorlaCloseJourneyDelegate> delegate);

 private:
  friend class Vorla;
  VorlaCloseJourney() = default;

  void handleReply(bool decoded);

  mutable std::mutex mutex_;
  std::shared_ptr<VorlaCloseJourneyDelegate> delegate_;
};

}  // namespace vorla
