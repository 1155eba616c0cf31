#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/speech/speech_recognizer.h"

namespace vorla::platform {

// Where Debian's pocketsphinx-en-us puts the US English acoustic model.
inline constexpr const char* kDefaultPocketsphinxModelPath = "/usr/share/pocketsphinx/model/en-us/en-us";

// Spelled letters and digits from live audio, with pocketsphinx on a grammar of the 26 letters and
// ten digits as they are spoken ("bee", "double-you", "zero" or "oh"... see the .cpp).
// What was spelled is written as one word of capital letters and digits ("AB12CD"), one segment.
// Audio of any rate and channel count is mixed down and resampled to 16 kHz.
// A task reports a partial result when its hypothesis has changed and held for a moment of audio
// (a pause in the spelling), when the request asks for partial results; the final result when the
// speaker has gone quiet for a while after speaking, when the request's audio ends, or on finish().
// Results and errors come on the main queue. The model is read at the first task, once per
// recogniser; tasks run one at a time (a new one cancels the one before). Thread-safe.
class PocketsphinxSpeechRecognizer final : public SpeechRecognizer,
                                           public std::enable_shared_from_this<PocketsphinxSpeechRecognizer> {
 public:
  explicit PocketsphinxSpeechRecognizer(std::string localeIdentifier = "en_US",
                                        std::filesystem::path acousticModel = kDefaultPocketsphinxModelPath);
  ~PocketsphinxSpeechRecognizer() override;
  PocketsphinxSpeechRecognizer(const PocketsphinxSpeechRecognizer&) = delete;
  PocketsphinxSpeechRecognizer& operator=(const PocketsphinxSpeechRecognizer&) = delete;

  const std::string& localeIdentifier() const override { return localeIdentifier_; }
  // English only, and only with the acoustic model installed.
  bool isAvailable() const override;
  std::shared_ptr<SpeechRecognitionTask> recognitionTask(
      std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) override;

  static bool isModelInstalled(const std::filesystem::path& acousticModel = kDefaultPocketsphinxModelPath);
  // A provider of recognisers for English locales (null for others); a host installs it with
  // SpeechRecognizer::setProvider().
  static Provider provider(std::filesystem::path acousticModel = kDefaultPocketsphinxModelPath);

 private:
  struct Decoder;
  class Task;
  friend class Task;

  const std::string localeIdentifier_;
  const std::filesystem::path acousticModel_;
  // Only touched on queue_.
  std::unique_ptr<Decoder> decoder_;
  const Task* utteranceOwner_ = nullptr;
  std::mutex mutex_;
  std::weak_ptr<Task> current_;
  // Last: joined (its work done) before the decoder goes.
  DispatchQueue queue_{"speech.recognition"};
};

}  // namespace vorla::platform
