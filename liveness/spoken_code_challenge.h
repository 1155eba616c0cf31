#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "liveness/spoken_code_listener.h"
#include "platform/audio/audio_engine.h"
#include "platform/speech/speech_recognizer.h"

namespace vorla {

inline constexpr uint32_t kSpeechTapBufferFrames = 1024;

// What the user said, as the recogniser's best transcription has it: the formatted text from the
// start of its last segment to the end; empty without segments. A start past the end of the text
// yields the empty text.
std::string spokenText(const platform::Transcription& transcription);
// The step passes only on the exact code, character for character; no code counts as empty.
bool spokenCodeMatches(const std::string& spokenText, const std::optional<std::string>& code);

// Listens to the microphone for a code read aloud: asks for speech authorisation, records through
// a tap on the audio engine's input into a recognition request, and judges the first transcription.
// Each listen() is one recording with its own request; starting one or cancelling stops the one
// before without a verdict. Main thread only.
class SpokenCodeChallenge final : public SpokenCodeListener,
                                  public std::enable_shared_from_this<SpokenCodeChallenge> {
 public:
  // An engine on the system's input and the recogniser for the device's locale, when there is one.
  static std::shared_ptr<SpokenCodeChallenge> make();
  static std::shared_ptr<SpokenCodeChallenge> make(
      std::shared_ptr<platform::AudioEngine> audioEngine,
      std::shared_ptr<platform::SpeechRecognizer> speechRecognizer);
  ~SpokenCodeChallenge() override;
  SpokenCodeChallenge(const SpokenCodeChallenge&) = delete;
  SpokenCodeChallenge& operator=(const SpokenCodeChallenge&) = delete;

  void listen(const std::string& code, Verdict verdict) override;
  void cancel() override;

  bool isRecording() const { return isRecording_; }
  // The current recording's request and task; null when not recording.
  const std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest>& request() const { return request_; }
  const std::shared_ptr<platform::SpeechRecognitionTask>& recognitionTask() const { return recognitionTask_; }

 private:
  SpokenCodeChallenge(std::shared_ptr<platform::AudioEngine> audioEngine,
                      std::shared_ptr<platform::SpeechRecognizer> speechRecognizer);

  void handleSpeechAuthorization(uint64_t listening, platform::SpeechRecognizerAuthorizationStatus status);
  void startRecording(uint64_t listening);
  void handleRecognitionResult(uint64_t listening,
                               const std::optional<platform::SpeechRecognitionResult>& result,
                               const std::optional<platform::SpeechRecognitionError>& error);
  // Ends the recording: the task finishes (or is cancelled), the audio ends, the engine stops and
  // the tap goes.
  void stopRecording(bool cancelTask);

  const std::shared_ptr<platform::AudioEngine> audioEngine_;
  const std::shared_ptr<platform::SpeechRecognizer> speechRecognizer_;
  // Moves on with every listen() and cancel(); answers carrying an older value are dropped.
  uint64_t listening_ = 0;
  std::optional<std::string> code_;
  Verdict verdict_;
  std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> request_;
  std::shared_ptr<platform::SpeechRecognitionTask> recognitionTask_;
  bool isRecording_ = false;
};

}  // namespace vorla
