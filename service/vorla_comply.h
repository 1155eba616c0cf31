#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "records/journey_responses.h"
#include "records/vorla_error.h"

namespace vorla {

// Receives the outcome of screening the customer's names.
class VorlaComplyDelegate {
 public:
  virtual ~VorlaComplyDelegate() = default;
  virtual void screeningFinishedWithSuccess(const VorlaScreeningResponse& response) = 0;
  // A missing journey, an undecodable reply or a failed request.
  virtual void screeningFinishedWithError(const VorlaError& message) = 0;
  // The first or the last name was empty.
  virtual void emptyNamesError(const VorlaError& error) = 0;
};

// Screens the customer's names. The one object comes from Vorla::comply().
class VorlaComply : public std::enable_shared_from_this<VorlaComply> {
 public:
  // Checks the names first (empty first or last name), then the journey token (absent only);
  // both reports come at once on the calling thread. Names are sent as given, untrimmed.
  void screenCustomer(const std::string& firstName, const std::optional<std::string>& secondName,
                      const std::optional<std::string>& thirdName, const std::string& lastName);

  std::shared_ptr<VorlaComplyDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VorlaComplyDelegate> delegate);

 private:
  friend class Vorla;
  VorlaComply() = default;

  mutable std::mutex mutex_;
  std::shared_ptr<VorlaComplyDelegate> delegate_;
};

}  // namespace vorla
