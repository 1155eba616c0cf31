#pragma once

#include <memory>
#include <mutex>

#include "records/reference_data.h"
#include "records/vorla_error.h"

namespace vorla {

// Receives the countries with their cities (named "nationalities" for the host's sake).
class VorlaCountriesDelegate {
 public:
  virtual ~VorlaCountriesDelegate() = default;
  virtual void didGetNationalitiesWithSuccess(const CountriesAndCitiesResponse& response) = 0;
  virtual void didGetNationalitiesWithError(const VorlaError& error) = 0;
};

// Fetches the service's countries with their cities. The one object comes from Vorla::countries().
class VorlaCountries : public std::enable_shared_from_this<VorlaCountries> {
 public:
  // Reports to the delegate: at once, on the calling thread, without a journey token (absent or
  // empty); otherwise on the main thread once the service has answered.
  void getNationalities();

  // Read when a report is made, not when the request is sent.
  std::shared_ptr<VorlaCountriesDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VorlaCountriesDelegate> delegate);

 private:
  friend class Vorla;
  VorlaCountries() = default;

  mutable std::mutex mutex_;
  std::shared_ptr<VorlaCountriesDelegate> delegate_;
};

}  // namespace vorla
