#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/speech/speech_recognizer.h"

namespace vorla::platform {

// Where Debian's pocketsphinx-en-us puts the US English acoustic model.
inline constexpr const char* kDefaultPocketsphinxModelPath = "/usr/share/pocketsphinx/model/en-us/en-us";

// What is spelled: the capital letters and digits that can occur (other characters are ignored) and
// how many a spelling has (0: any number). Knowing both, the recogniser only ever hears spellings of
// that shape. The default is a code of six letters or digits.
struct PocketsphinxSpelling {
  std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  size_t length = 6;
};

// Spelled letters and digits from live audio, with pocketsphinx on a grammar of the spelling's
// characters as people say them ("bee", "double-you", "zee" or "zed", "zero", or "oh" where no
// letter O can be meant... see the .cpp).
// What was spelled is written as one word of capital letters and digits ("AB12CD"), one segment.
// Audio of any rate and channel count is mixed down and resampled to 16 kHz, and decoded in steps of
// a fixed length, so that what is heard depends on the audio alone, not on how it was delivered.
// A task reports a partial result when its hypothesis is a whole spelling (all its characters when
// the length is fixed) that has held for a moment of audio, when the request asks for partial
// results; the final result when the speaker has gone quiet for a while after speaking, when the
// request's audio ends, or on finish(). The text of each result comes from decoding the utterance
// again whole, with its cepstral mean taken over it: loudness and microphone colour do not count.
// Results and errors come on the main queue. The model is read at the first task, once per
// recogniser; tasks run one at a time (a new one cancels the one before). A task keeps its
// recogniser; letting go of the recogniser and of all its tasks ends a recognition under way (nothing
// more is reported) and waits for the recogniser's queue to finish with it, so a host may end the
// process right after. Thread-safe.
class PocketsphinxSpeechRecognizer final : public SpeechRecognizer,
                                           public std::enable_shared_from_this<PocketsphinxSpeechRecognizer> {
 public:
  explicit PocketsphinxSpeechRecognizer(std::string localeIdentifier = "en_US",
                                        std::filesystem::path acousticModel = kDefaultPocketsphinxModelPath,
                                        PocketsphinxSpelling spelling = {});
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
  static Provider provider(PocketsphinxSpelling spelling,
                           std::filesystem::path acousticModel = kDefaultPocketsphinxModelPath);

 private:
  struct Decoder;
  class Task;
  class Handle;
  friend class Task;

  const std::string localeIdentifier_;
  const std::filesystem::path acousticModel_;
  const PocketsphinxSpelling spelling_;
  // Only touched on queue_.
  std::unique_ptr<Decoder> decoder_;
  const Task* utteranceOwner_ = nullptr;
  std::mutex mutex_;
  std::weak_ptr<Task> current_;
  // Last: joined (its work done) before the decoder goes.
  DispatchQueue queue_{"speech.recognition"};
};

}  // namespace vorla::platform
