/*
 * Implements the shared Vorla object: every plain getter and setter copies its field under the one
 * mutex_ through load and store, while serviceState and the journey steps read or change several
 * fields in a single locked step. Journey requests are numbered by journeyGeneration_:
 * applySettings and beginJourney raise it, and settleJourney applies a reply only while its number
 * is still the newest, so replies to superseded requests change nothing. Keys and journey tokens
 * are registered with the console's secret list before they are stored. Tokens are masked outside
 * mutex_, under the separate lock of the masked-token list.
 */
#include "service/vorla.h"

#include <algorithm>
#include <deque>

#include "platform/console/console.h"
#include "platform/uuid/uuid.h"

namespace vorla {
namespace {

// Keys and tokens are long random texts; registering short test words would mask ordinary log text.
constexpr size_t kMinimumMaskedSecretLength = 8;

// Shorter keys are not registered at all, so they stay readable in console output.
void maskInConsole(const std::string& secret) {
  if (secret.size() >= kMinimumMaskedSecretLength) platform::Console::addSecret(secret);
}

// The tokens the console masks, oldest first.
constexpr size_t kMaskedTokenCount = 2;
// The list of tokens currently registered with the console, with its own lock so masking never
// needs mutex_.
struct MaskedTokens {
  std::mutex mutex;
  std::deque<std::string> tokens;
};
// Made once on first call and never destroyed, so masking still works while the process exits.
MaskedTokens& maskedTokens() {
  static MaskedTokens* tokens = new MaskedTokens();
  return *tokens;
}

}  // namespace

// customerId_ is fixed at construction; since shared() makes only one instance, every journey of
// the process carries the same value.
Vorla::Vorla() : customerId_(platform::makeUUID()) {}

// Function-local static initialisation runs once, even when threads call this together.
Vorla& Vorla::shared() {
  // Never destroyed: replies may still arrive while the process exits.
  static Vorla* instance = new Vorla();
  return *instance;
}

// Only forwards to setIsOCREnabled.
void Vorla::setOCREnabled(bool enabled) {
  setIsOCREnabled(enabled);
}

// Each getter returns a copy taken under mutex_, so the caller never holds a reference into
// guarded state.
std::shared_ptr<VorlaJourneyDelegate> Vorla::delegate() const {
  return load(delegate_);
}
std::optional<std::vector<VorlaDocument>> Vorla::scannedDocuments() const {
  return load(scannedDocuments_);
}
std::optional<platform::Image> Vorla::livenessImage() const {
  return load(livenessImage_);
}
std::optional<std::string> Vorla::livenessImageId() const {
  return load(livenessImageId_);
}
std::optional<std::vector<ServerImageDocument>> Vorla::imagesIds() const {
  return load(imagesIds_);
}
std::optional<std::string> Vorla::journeySession() const {
  return load(journeySession_);
}
bool Vorla::isOCREnabled() const {
  return load(isOCREnabled_);
}
std::string Vorla::serverKey() const {
  return load(serverKey_);
}
std::string Vorla::serverURLString() const {
  return load(serverURLString_);
}
bool Vorla::needsLogging() const {
  return load(needsLogging_);
}
bool Vorla::keyIsValid() const {
  return load(keyIsValid_);
}
std::optional<VorlaJourneyType> Vorla::journeyType() const {
  return load(journeyType_);
}
std::optional<std::string> Vorla::journeyGuid() const {
  return load(journeyGuid_);
}
int64_t Vorla::kycId() const {
  return load(kycId_);
}

// Each setter replaces the field under mutex_ and does nothing else.
void Vorla::setDelegate(std::shared_ptr<VorlaJourneyDelegate> value) {
  store(delegate_, std::move(value));
}
void Vorla::setScannedDocuments(std::optional<std::vector<VorlaDocument>> value) {
  store(scannedDocuments_, std::move(value));
}
void Vorla::setLivenessImage(std::optional<platform::Image> value) {
  store(livenessImage_, std::move(value));
}
void Vorla::setLivenessImageId(std::optional<std::string> value) {
  store(livenessImageId_, std::move(value));
}
void Vorla::setImagesIds(std::optional<std::vector<ServerImageDocument>> value) {
  store(imagesIds_, std::move(value));
}
void Vorla::setIsOCREnabled(bool value) {
  store(isOCREnabled_, std::move(value));
}
void Vorla::setServerURLString(std::string value) {
  store(serverURLString_, std::move(value));
}
void Vorla::setNeedsLogging(bool value) {
  store(needsLogging_, std::move(value));
}
void Vorla::setKeyIsValid(bool value) {
  store(keyIsValid_, std::move(value));
}
void Vorla::setJourneyType(std::optional<VorlaJourneyType> value) {
  store(journeyType_, std::move(value));
}
void Vorla::setJourneyGuid(std::optional<std::string> value) {
  store(journeyGuid_, std::move(value));
}
void Vorla::setKycId(int64_t value) {
  store(kycId_, std::move(value));
}

// The token is masked before it is stored, so it is already on the console's list when another
// thread can read it.
void Vorla::setJourneySession(std::optional<std::string> token) {
  if (token) maskTokenInConsole(*token);
  store(journeySession_, std::move(token));
}

// Example with tokens A and B listed: C arrives, is registered and pushed, the list grows to
// three, so A is unregistered and dropped, leaving B and C. A token already listed returns early,
// so setting it again neither duplicates it nor evicts an older one.
void Vorla::maskTokenInConsole(const std::string& token) {
  if (token.size() < kMinimumMaskedSecretLength) return;
  MaskedTokens& masked = maskedTokens();
  std::lock_guard lock(masked.mutex);
  if (std::find(masked.tokens.begin(), masked.tokens.end(), token) != masked.tokens.end()) return;
  platform::Console::addSecret(token);
  masked.tokens.push_back(token);
  while (masked.tokens.size() > kMaskedTokenCount) {
    platform::Console::removeSecret(masked.tokens.front());
    masked.tokens.pop_front();
  }
}

// The key is masked before the lock is taken, since masking has its own lock.
void Vorla::applySettings(std::string base, std::string key, bool needsLogging, VorlaJourneyType journeyType) {
  maskInConsole(key);
  std::lock_guard lock(mutex_);
  // The old service's token must never travel to another service. Before any service was set there
  // is none to protect: a token the host set itself stays.
  if (!serverURLString_.empty() && base != serverURLString_) {
    journeySession_.reset();
    journeyGuid_.reset();
  }
  serverURLString_ = std::move(base);
  serverKey_ = std::move(key);
  needsLogging_ = needsLogging;
  journeyType_ = journeyType;
  // Raising the generation makes every earlier journey request stale: settleJourney for its number
  // now returns false.
  ++journeyGeneration_;
}

// The caller keeps the returned number and passes it to settleJourney with the reply.
uint64_t Vorla::beginJourney() {
  std::lock_guard lock(mutex_);
  return ++journeyGeneration_;
}

uint64_t Vorla::journeyGeneration() const {
  std::lock_guard lock(mutex_);
  return journeyGeneration_;
}

bool Vorla::isCurrentJourney(uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return journeyGeneration_ == generation;
}

// Example: beginJourney returns 3, then applySettings raises the number to 4; settleJourney(3,
// ...) returns false and changes nothing. The token is masked even when the reply turns out stale.
bool Vorla::settleJourney(uint64_t generation, bool keyIsValid, std::optional<std::string> token,
                          std::optional<std::string> journeyGuid) {
  if (token) maskTokenInConsole(*token);
  std::lock_guard lock(mutex_);
  if (journeyGeneration_ != generation) return false;
  keyIsValid_ = keyIsValid;
  // A rejected key only clears keyIsValid_; the token and journey identifier keep their previous
  // values.
  if (keyIsValid) {
    journeySession_ = std::move(token);
    journeyGuid_ = std::move(journeyGuid);
  }
  return true;
}

// Masked like the key passed to applySettings.
void Vorla::setServerKey(std::string key) {
  maskInConsole(key);
  store(serverKey_, std::move(key));
}

// One lock for all four fields, so the result never mixes values stored at different moments.
VorlaServiceState Vorla::serviceState() const {
  std::lock_guard lock(mutex_);
  return {serverURLString_, serverKey_, journeySession_, livenessImageId_};
}

}  // namespace vorla
