#pragma once

#include <mutex>

#include "platform/speech/speech_recognizer.h"

namespace vorla::platform {

// A recognition whose results a test gives by hand. Thread-safe.
class ScriptedSpeechRecognitionTask final : public SpeechRecognitionTask {
 public:
  ScriptedSpeechRecognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                SpeechRecognizer::ResultHandler handler)
      : request_(std::move(request)), handler_(std::move(handler)) {}

  void finish() override;
  void cancel() override;

  // Hands a transcription (or an error) to the handler on the main queue; false once cancelled.
  bool deliver(SpeechRecognitionResult result);
  bool deliverError(std::string message);

  const std::shared_ptr<SpeechAudioBufferRecognitionRequest>& request() const { return request_; }
  bool isFinishing() const;
  bool isCancelled() const;

 private:
  bool post(std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error);

  const std::shared_ptr<SpeechAudioBufferRecognitionRequest> request_;
  const SpeechRecognizer::ResultHandler handler_;
  mutable std::mutex mutex_;
  bool finishing_ = false;
  bool cancelled_ = false;
};

// A recogniser that makes scripted tasks and keeps them for the test to drive.
class ScriptedSpeechRecognizer final : public SpeechRecognizer {
 public:
  explicit ScriptedSpeechRecognizer(std::string localeIdentifier = "en_US")
      : localeIdentifier_(std::move(localeIdentifier)) {}

  const std::string& localeIdentifier() const override { return localeIdentifier_; }
  bool isAvailable() const override;
  void setAvailable(bool available);
  std::shared_ptr<SpeechRecognitionTask> recognitionTask(
      std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) override;

  std::vector<std::shared_ptr<ScriptedSpeechRecognitionTask>> tasks() const;
  std::shared_ptr<ScriptedSpeechRecognitionTask> lastTask() const;

 private:
  const std::string localeIdentifier_;
  mutable std::mutex mutex_;
  bool available_ = true;
  std::vector<std::shared_ptr<ScriptedSpeechRecognitionTask>> tasks_;
};

// A result of one transcription whose segments are the blank-separated words of the text.
SpeechRecognitionResult transcriptionOfWords(const std::string& text, bool isFinal = false);

}  // namespace vorla::platform
