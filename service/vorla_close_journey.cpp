/*
 * Tells the service the journey is over, through one shared object. closeJourneyAPI checks the
 * journey token, then sends a closeJourney request with the given customer identifier, the stored
 * journey GUID (empty when absent) and a feature count of zero. Both request callbacks funnel into
 * handleReply, which reads the delegate under mutex_ when it reports.
 */
#include "service/vorla_close_journey.h"

#include "records/journey_responses.h"
#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_api.h"

namespace vorla {
namespace {

constexpr const char* kJourneyNotGenerated = "Journey was not generated";
// Lower-case e, unlike the other features: hosts may compare the text.
constexpr const char* kServerError = "Server error";
constexpr int64_t kFeatureCount = 0;

}  // namespace

std::shared_ptr<VorlaCloseJourney> Vorla::closeJourney() {
  // A function-local static, built once on the first call. The constructor is private, so the
  // object is made with new here, which friendship with Vorla allows.
  static const std::shared_ptr<VorlaCloseJourney> instance(new VorlaCloseJourney());
  return instance;
}

std::shared_ptr<VorlaCloseJourneyDelegate> VorlaCloseJourney::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void VorlaCloseJourney::setDelegate(std::shared_ptr<VorlaCloseJourneyDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void VorlaCloseJourney::handleReply(bool decoded) {
  auto d = delegate();
  if (!d) return;
  if (decoded) {
    d->didFinishCloseJourneyWithSuccess();
  } else {
    // Reached both for a reply that did not decode and for a failed request.
    d->didFinishCloseJourneyWithError({VorlaErrorEnum::serverError, kServerError});
  }
}

void VorlaCloseJourney::closeJourneyAPI(const std::optional<std::string>& customerId) {
  Vorla& vorla = Vorla::shared();
  const std::optional<std::string> token = vorla.journeySession();
  if (!token || token->empty()) {
    if (auto d = delegate()) {
      d->didFinishCloseJourneyWithError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
    }
    return;
  }
  NetworkHelper().request<CloseJourneyResponse>(
      VorlaAPI::closeJourney{customerId.value_or(""), vorla.journeyGuid().value_or(""), kFeatureCount},
      [self = shared_from_this()](const std::optional<CloseJourneyResponse>& reply, auto&&...) {
        self->handleReply(reply.has_value());
      },
      [self = shared_from_this()](auto&&...) { self->handleReply(false); });
}

}  // namespace vorla
