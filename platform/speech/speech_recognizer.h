#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_engine.h"

namespace vorla::platform {

enum class SpeechRecognizerAuthorizationStatus { notDetermined, denied, restricted, authorized };

// Live audio to be transcribed. Buffers may be appended from any thread (an audio tap); once the
// audio has ended further buffers are ignored.
class SpeechAudioBufferRecognitionRequest {
 public:
  void append(const AudioBuffer& buffer);
  void endAudio();
  bool isAudioEnded() const;

  // Partial transcriptions are reported as they form (the default), or only the final one.
  void setShouldReportPartialResults(bool report) { reportPartial_.store(report); }
  bool shouldReportPartialResults() const { return reportPartial_.load(); }

  size_t bufferCount() const;
  uint64_t frameCount() const;
  // For a recogniser: the buffers appended since the last call.
  std::vector<AudioBuffer> takeBuffers();

 private:
  mutable std::mutex mutex_;
  std::vector<AudioBuffer> buffers_;
  size_t bufferCount_ = 0;
  uint64_t frameCount_ = 0;
  bool ended_ = false;
  std::atomic<bool> reportPartial_{true};
};

// A stretch of text, in UTF-8 code units of the text it belongs to.
struct SpeechTextRange {
  size_t location = 0;
  size_t length = 0;
};

struct TranscriptionSegment {
  std::string substring;
  SpeechTextRange substringRange;
};

struct Transcription {
  std::string formattedString;
  std::vector<TranscriptionSegment> segments;
};

struct SpeechRecognitionResult {
  Transcription bestTranscription;
  bool isFinal = false;
};

struct SpeechRecognitionError {
  std::string message;
};

// A running recognition. finish() stops taking audio and lets the last result through; cancel()
// drops everything still to come.
class SpeechRecognitionTask {
 public:
  virtual ~SpeechRecognitionTask() = default;
  virtual void finish() = 0;
  virtual void cancel() = 0;
};

// Turns live audio into text for one locale.
class SpeechRecognizer {
 public:
  using ResultHandler = std::function<void(const std::optional<SpeechRecognitionResult>& result,
                                           const std::optional<SpeechRecognitionError>& error)>;
  using AuthorizationHandler = std::function<void(SpeechRecognizerAuthorizationStatus status)>;
  using Provider = std::function<std::shared_ptr<SpeechRecognizer>(const std::string& localeIdentifier)>;

  virtual ~SpeechRecognizer() = default;
  virtual const std::string& localeIdentifier() const = 0;
  virtual bool isAvailable() const = 0;
  // Starts transcribing the request's audio. Results and errors come on the main queue.
  virtual std::shared_ptr<SpeechRecognitionTask> recognitionTask(
      std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) = 0;

  // The recogniser for the device's current locale, or for the given one; null when the installed
  // provider has none (or no provider is installed).
  static std::shared_ptr<SpeechRecognizer> make();
  static std::shared_ptr<SpeechRecognizer> make(const std::string& localeIdentifier);
  // Installs the provider (a host with a speech engine, or a test); returns the previous one.
  static Provider setProvider(Provider provider);
  // The locale from the environment (LC_ALL, LC_MESSAGES, LANG), e.g. "en_US"; "en_US" when unset.
  static std::string currentLocaleIdentifier();

  // There is no system prompt here: the host (or a test) records the user's answer, and every
  // request for authorisation is answered with it, on the main queue.
  static SpeechRecognizerAuthorizationStatus authorizationStatus();
  static void setAuthorizationStatus(SpeechRecognizerAuthorizationStatus status);
  static void requestAuthorization(AuthorizationHandler handler);
};

}  // namespace vorla::platform
