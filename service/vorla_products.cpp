/*
 * Implements the products object: its one shared instance, its delegate accessors and its two
 * fetch operations. Each operation checks for a journey token, sends one request through
 * NetworkHelper and passes the decoded reply to the delegate. An undecodable reply and a transport
 * failure are both reported as serverError.
 */
#include "service/vorla_products.h"

#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_api.h"

namespace vorla {
namespace {

constexpr const char* kJourneyNotGenerated = "Journey was not generated";
constexpr const char* kServerError = "Server Error";

}  // namespace

std::shared_ptr<VorlaProducts> Vorla::product() {
  // Built with new because the constructor is private and reachable here only through Vorla's
  // friendship; the static is created once, on the first call.
  static const std::shared_ptr<VorlaProducts> instance(new VorlaProducts());
  return instance;
}

std::shared_ptr<VorlaProductsDelegate> VorlaProducts::delegate() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so delegate calls run without holding it.
  return delegate_;
}

void VorlaProducts::setDelegate(std::shared_ptr<VorlaProductsDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

bool VorlaProducts::guardJourney() {
  // Only the token's presence is checked; an empty token passes.
  if (Vorla::shared().journeySession()) return true;
  if (auto d = delegate())
    d->productsFinishedWithError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
  return false;
}

void VorlaProducts::reportFailure() {
  if (auto d = delegate()) d->productsFinishedWithError({VorlaErrorEnum::serverError, kServerError});
}

void VorlaProducts::getProducts() {
  if (!guardJourney()) return;
  NetworkHelper().request<std::vector<ProductsResponseElement>>(
      VorlaAPI::getProducts{},
      [weak = weak_from_this()](const std::optional<std::vector<ProductsResponseElement>>& reply, auto&&...) {
        const auto self = weak.lock();
        if (!self) return;
        // An undecodable list is a failure the host must hear of, or it waits for ever.
        if (!reply) {
          self->reportFailure();
          return;
        }
        if (auto d = self->delegate()) d->products(*reply);
      },
      [self = shared_from_this()](auto&&...) { self->reportFailure(); });
}

void VorlaProducts::getFormInfo(int64_t productID, std::optional<bool> isOcrEnabled) {
  if (!guardJourney()) return;
  NetworkHelper().request<FormInfoResponse>(
      VorlaAPI::getFormInfoByProductId{productID, isOcrEnabled},
      [weak = weak_from_this()](const std::optional<FormInfoResponse>& reply, auto&&...) {
        const auto self = weak.lock();
        if (!self) return;
        if (!reply) {
          self->reportFailure();
          return;
        }
        auto d = self->delegate();
        if (!d) return;
        // An absent block list reports EmptyFormInfofields; a present but empty one goes to
        // FormInfofields with no items.
        if (reply->integrationInfos) {
          d->FormInfofields(*reply->integrationInfos);
        } else {
          d->EmptyFormInfofields();
        }
      },
      [self = shared_from_this()](auto&&...) { self->reportFailure(); });
}

}  // namespace vorla
