#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "records/form_info.h"
#include "records/reference_data.h"
#include "records/vorla_error.h"

namespace vorla {

// Receives the product list and a product's form information.
class VorlaProductsDelegate {
 public:
  virtual ~VorlaProductsDelegate() = default;
  // A failure of either operation.
  virtual void productsFinishedWithError(const VorlaError& error) = 0;
  virtual void products(const std::vector<ProductsResponseElement>& products) = 0;
  virtual void FormInfofields(const std::vector<IntegrationInfo>& fields) = 0;
  // The form information held no blocks at all.
  virtual void EmptyFormInfofields() = 0;
};

// Fetches the products and the form information of one product. The one object comes from
// Vorla::product().
class VorlaProducts : public std::enable_shared_from_this<VorlaProducts> {
 public:
  // Without a journey token the delegate hears journeyIsNotGenerated at once, on the calling
  // thread; an empty token is sent as it is. Other reports come on the main thread.
  void getProducts();
  // The OCR flag is taken from the argument only, absent meaning false.
  void getFormInfo(int64_t productID, std::optional<bool> isOcrEnabled);

  std::shared_ptr<VorlaProductsDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VorlaProductsDelegate> delegate);

 private:
  friend class Vorla;
  VorlaProducts() = default;

  bool guardJourney();
  void reportFailure();

  mutable std::mutex mutex_;
  std::shared_ptr<VorlaProductsDelegate> delegate_;
};

}  // namespace vorla
