/*
 * Screens a customer's names through one shared object. screenCustomer checks the names and then
 * the journey token on the calling thread. It then sends a screening request and reports the
 * outcome to whatever delegate is set when the answer arrives.
 */
#include "service/vorla_comply.h"

#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_api.h"

namespace vorla {
namespace {

constexpr const char* kEmptyNames = "Empty first or last name";
constexpr const char* kJourneyNotGenerated = "Journey was not generated";
constexpr const char* kServerError = "Server Error";

}  // namespace

std::shared_ptr<VorlaComply> Vorla::comply() {
  static const std::shared_ptr<VorlaComply> instance(new VorlaComply());
  return instance;
}

std::shared_ptr<VorlaComplyDelegate> VorlaComply::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void VorlaComply::setDelegate(std::shared_ptr<VorlaComplyDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void VorlaComply::screenCustomer(const std::string& firstName, const std::optional<std::string>& secondName,
                                 const std::optional<std::string>& thirdName, const std::string& lastName) {
  if (firstName.empty() || lastName.empty()) {
    if (auto d = delegate()) d->emptyNamesError({VorlaErrorEnum::emptyScreeningNameError, kEmptyNames});
    return;
  }
  Vorla& vorla = Vorla::shared();
  // Only an absent token stops here; an empty one is still sent, unlike the close-journey and
  // countries checks.
  if (!vorla.journeySession()) {
    if (auto d = delegate())
      d->screeningFinishedWithError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
    return;
  }
  VorlaAPI::screening endpoint;
  endpoint.firstName = firstName;
  endpoint.lastName = lastName;
  // Missing middle names go out as empty strings, and the reference key is always empty.
  endpoint.secondName = secondName.value_or("");
  endpoint.thirdName = thirdName.value_or("");
  endpoint.customerId = vorla.customerId();
  endpoint.referenceKey = "";
  NetworkHelper().request<VorlaScreeningResponse>(
      std::move(endpoint),
      [weak = weak_from_this()](const std::optional<VorlaScreeningResponse>& reply, auto&&...) {
        const auto self = weak.lock();
        if (!self) return;
        auto d = self->delegate();
        if (!d) return;
        if (reply) {
          d->screeningFinishedWithSuccess(*reply);
        } else {
          // A reply that did not decode is reported with the same text as a failed request.
          d->screeningFinishedWithError({VorlaErrorEnum::serverError, kServerError});
        }
      },
      [self = shared_from_this()](auto&&...) {
        if (auto d = self->delegate())
          d->screeningFinishedWithError({VorlaErrorEnum::serverError, kServerError});
      });
}

}  // namespace vorla
