#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "records/enums.h"
#include "records/vorla_document.h"
#include "records/vorla_error.h"

namespace vorla {

class VorlaCountries;
class VorlaProducts;
class VorlaKYC;
class VorlaComply;
class VorlaCloseJourney;
class VorlaDocuments;
class VorlaLivenessCheck;

// Receives the outcome of opening a journey; both calls come on the main thread.
class VorlaJourneyDelegate {
 public:
  virtual ~VorlaJourneyDelegate() = default;
  virtual void didFinishCreatingJourneyWithError(const VorlaError& error) = 0;
  virtual void didFinishCreatingJourneyWithSuccess(const std::string& journeyId) = 0;
};

// The part of the journey state a request is built from, read in one go so that a request never
// mixes the key of one moment with the token of another.
struct VorlaServiceState {
  std::string serverURLString;
  std::string serverKey;
  std::optional<std::string> journeySession;
  std::optional<std::string> livenessImageId;
};

// The library's entry object: the service settings, the state of the current journey, and the
// one object of each feature. Every field is guarded, so any thread may read or write it.
class Vorla {
 public:
  static Vorla& shared();

  // The feature objects, each made on first access (once, even when threads race) and kept for
  // the life of the process.
  static std::shared_ptr<VorlaLivenessCheck> livenessCheck();
  static std::shared_ptr<VorlaDocuments> documentsCheck();
  static std::shared_ptr<VorlaComply> comply();
  static std::shared_ptr<VorlaCloseJourney> closeJourney();
  static std::shared_ptr<VorlaKYC> kyc();
  static std::shared_ptr<VorlaProducts> product();
  static std::shared_ptr<VorlaCountries> countries();

  Vorla(const Vorla&) = delete;
  Vorla& operator=(const Vorla&) = delete;

  // Checks the service address, stores the settings and opens a journey at once; the outcome
  // reaches the delegate on the main thread. `needsLogging` turns the exchange log on: it holds
  // the customer's answers and names, so it is printed only when asked for. Throws VorlaError
  // for an absent, empty or invalid address (one with user information, a query or a fragment
  // included). `customerId` is accepted and not used: every journey carries customerId().
  void setSettings(const std::string& serverKey, const std::optional<std::string>& serverURLString,
                   bool needsLogging, VorlaJourneyType journeyType,
                   const std::optional<std::string>& referenceKey,
                   const std::optional<std::string>& customerId, const std::string& applicationName);

  // Stores the flag in isOCREnabled; nothing in the library reads it.
  void setOCREnabled(bool enabled);

  // Public journey state. Reading or writing has no side effect.
  std::shared_ptr<VorlaJourneyDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VorlaJourneyDelegate> delegate);
  std::optional<std::vector<VorlaDocument>> scannedDocuments() const;
  void setScannedDocuments(std::optional<std::vector<VorlaDocument>> documents);
  std::optional<platform::Image> livenessImage() const;
  void setLivenessImage(std::optional<platform::Image> image);
  std::optional<std::string> livenessImageId() const;
  void setLivenessImageId(std::optional<std::string> imageId);
  std::optional<std::vector<ServerImageDocument>> imagesIds() const;
  void setImagesIds(std::optional<std::vector<ServerImageDocument>> imagesIds);
  // The journey token: the Bearer token of every later request.
  std::optional<std::string> journeySession() const;
  void setJourneySession(std::optional<std::string> token);
  bool isOCREnabled() const;
  void setIsOCREnabled(bool enabled);

  // ---- For the library's own code ----------------------------------------------------------

  // The subscription key and the base address (ending with "/" once the settings are stored).
  std::string serverKey() const;
  void setServerKey(std::string key);
  std::string serverURLString() const;
  void setServerURLString(std::string address);
  bool needsLogging() const;
  void setNeedsLogging(bool needsLogging);
  bool keyIsValid() const;
  void setKeyIsValid(bool valid);
  std::optional<VorlaJourneyType> journeyType() const;
  void setJourneyType(std::optional<VorlaJourneyType> type);
  std::optional<std::string> journeyGuid() const;
  void setJourneyGuid(std::optional<std::string> guid);
  // The form identifier of the last customer form; -1 until one arrives.
  int64_t kycId() const;
  void setKycId(int64_t id);
  // An upper-case version-4 UUID made once per process; every journey of the process carries it.
  const std::string& customerId() const { return customerId_; }

  // The address, key, token and liveness image identifier of this moment, read together.
  VorlaServiceState serviceState() const;

  // Forgets the previous journey's captures and sends the journey request.
  void createJourney(const std::string& referenceKey, const std::string& applicationName);

  // Stores the base address, key, logging flag and journey type in one locked step; on a change
  // of service the token and journey identifier are forgotten in the same step, and every journey
  // request sent before is superseded.
  void applySettings(std::string base, std::string key, bool needsLogging, VorlaJourneyType journeyType);
  // Numbers a new journey request; from now on replies to earlier ones are ignored.
  uint64_t beginJourney();
  // Applies a journey reply while its request is still the newest (false, and nothing changes,
  // otherwise): the key's validity and, when accepted, the token and journey identifier.
  bool settleJourney(uint64_t generation, bool keyIsValid, std::optional<std::string> token,
                     std::optional<std::string> journeyGuid);
  bool isCurrentJourney(uint64_t generation) const;
  // The number of the newest journey request. Work sent under an older one belongs to a journey the
  // host has left: its replies reach neither the host nor the journey state.
  uint64_t journeyGeneration() const;

  // Console output masks the tokens of the current and the previous journey wherever they appear;
  // older ones drop off the list (they stay masked where they stand: headers, token fields).
  static void maskTokenInConsole(const std::string& token);

 private:
  Vorla();

  template <class T>
  T load(const T& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }
  template <class T>
  void store(T& field, T value) {
    std::lock_guard lock(mutex_);
    field = std::move(value);
  }

  mutable std::mutex mutex_;
  std::shared_ptr<VorlaJourneyDelegate> delegate_;
  std::string serverKey_;
  std::string serverURLString_;
  bool needsLogging_ = false;
  std::optional<std::vector<VorlaDocument>> scannedDocuments_;
  std::optional<platform::Image> livenessImage_;
  std::optional<std::string> livenessImageId_;
  std::optional<std::vector<ServerImageDocument>> imagesIds_;
  bool keyIsValid_ = false;
  std::optional<VorlaJourneyType> journeyType_;
  std::optional<std::string> journeySession_;
  std::optional<std::string> journeyGuid_;
  int64_t kycId_ = -1;
  uint64_t journeyGeneration_ = 0;
  bool isOCREnabled_ = false;
  const std::string customerId_;
};

}  // namespace vorla
