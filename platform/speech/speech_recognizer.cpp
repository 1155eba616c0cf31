/*
 * Holds the process-wide recogniser provider and authorisation status behind one mutex, and
 * implements the locked audio queue of a recognition request. Audio taps append buffers while a
 * recogniser drains them with takeBuffers(). make() asks the installed provider for a recogniser
 * by locale, defaulting to the environment's locale. requestAuthorization() replays the stored
 * status asynchronously on the main queue.
 */
#include "platform/speech/speech_recognizer.h"

#include <cstdlib>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {
namespace {

std::mutex gMutex;
SpeechRecognizer::Provider gProvider;
SpeechRecognizerAuthorizationStatus gStatus = SpeechRecognizerAuthorizationStatus::notDetermined;

}  // namespace

void SpeechAudioBufferRecognitionRequest::append(const AudioBuffer& buffer) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  buffers_.push_back(buffer);
  // The counts are totals since construction: takeBuffers() empties buffers_ but never lowers
  // them.
  ++bufferCount_;
  frameCount_ += buffer.frameLength();
}

void SpeechAudioBufferRecognitionRequest::endAudio() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

bool SpeechAudioBufferRecognitionRequest::isAudioEnded() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

size_t SpeechAudioBufferRecognitionRequest::bufferCount() const {
  std::lock_guard lock(mutex_);
  return bufferCount_;
}

uint64_t SpeechAudioBufferRecognitionRequest::frameCount() const {
  std::lock_guard lock(mutex_);
  return frameCount_;
}

std::vector<AudioBuffer> SpeechAudioBufferRecognitionRequest::takeBuffers() {
  std::lock_guard lock(mutex_);
  std::vector<AudioBuffer> taken;
  // Swapping hands back everything appended since the last call and leaves buffers_ empty in one
  // step under the lock.
  taken.swap(buffers_);
  return taken;
}

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make() {
  return make(currentLocaleIdentifier());
}

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make(const std::string& localeIdentifier) {
  Provider provider;
  {
    std::lock_guard lock(gMutex);
    // Copying under the lock and calling outside it lets a provider call make() or setProvider()
    // itself without deadlocking on the non-recursive mutex.
    provider = gProvider;
  }
  return provider ? provider(localeIdentifier) : nullptr;
}

SpeechRecognizer::Provider SpeechRecognizer::setProvider(Provider provider) {
  std::lock_guard lock(gMutex);
  std::swap(gProvider, provider);
  return provider;
}

std::string SpeechRecognizer::currentLocaleIdentifier() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale = value;
    // "en_GB.UTF-8@euro" -> "en_GB"
    locale = locale.substr(0, locale.find_first_of(".@"));
    // This is a break rather than a continue: a neutral value such as "C.UTF-8" (cut to "C") ends
    // the search, so LANG is not consulted when LC_ALL says C, and "en_US" is returned.
    if (locale.empty() || locale == "C" || locale == "POSIX") break;
    return locale;
  }
  return "en_US";
}

SpeechRecognizerAuthorizationStatus SpeechRecognizer::authorizationStatus() {
  std::lock_guard lock(gMutex);
  return gStatus;
}

void SpeechRecognizer::setAuthorizationStatus(SpeechRecognizerAuthorizationStatus status) {
  std::lock_guard lock(gMutex);
  gStatus = status;
}

void SpeechRecognizer::requestAuthorization(AuthorizationHandler handler) {
  if (!handler) return;
  // The status is read now, so a setAuthorizationStatus() made before the queued block runs does
  // not change what the handler receives.
  const auto status = authorizationStatus();
  DispatchQueue::main().async([handler = std::move(handler), status] { handler(status); });
}

}  // namespace vorla::platform
