/*
 * Fetches the countries with their cities through one shared object. getNationalities checks the
 * journey token, sends a getNationalities request and reports the decoded list or an error to the
 * delegate. Both callbacks hold a strong reference, so a report is made whenever a delegate is set
 * at answer time.
 */
#include "service/vorla_countries.h"

#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_api.h"

namespace vorla {
namespace {

constexpr const char* kJourneyNotGenerated = "Journey was not generated";
// Sent whenever the success callback gets no decoded reply; a failed request gets kServerError
// instead.
constexpr const char* kEmptyNationalities = "The list of nationalities is empty.Please try again later";
constexpr const char* kServerError = "Server Error";

}  // namespace

std::shared_ptr<VorlaCountries> Vorla::countries() {
  static const std::shared_ptr<VorlaCountries> instance(new VorlaCountries());
  return instance;
}

std::shared_ptr<VorlaCountriesDelegate> VorlaCountries::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void VorlaCountries::setDelegate(std::shared_ptr<VorlaCountriesDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void VorlaCountries::getNationalities() {
  const std::optional<std::string> token = Vorla::shared().journeySession();
  // An empty token counts as no journey, the same as an absent one.
  if (!token || token->empty()) {
    if (auto d = delegate())
      d->didGetNationalitiesWithError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
    return;
  }
  NetworkHelper().request<CountriesAndCitiesResponse>(
      VorlaAPI::getNationalities{},
      [self = shared_from_this()](const std::optional<CountriesAndCitiesResponse>& reply, auto&&...) {
        auto d = self->delegate();
        if (!d) return;
        if (reply) {
          d->didGetNationalitiesWithSuccess(*reply);
        } else {
          d->didGetNationalitiesWithError({VorlaErrorEnum::serverError, kEmptyNationalities});
        }
      },
      [self = shared_from_this()](auto&&...) {
        if (auto d = self->delegate())
          d->didGetNationalitiesWithError({VorlaErrorEnum::serverError, kServerError});
      });
}

}  // namespace vorla
