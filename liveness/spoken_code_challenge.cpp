/*
 * Judges a transcription against the code and runs the microphone recording that produces it.
 * listen() moves the counter on, stores the code and verdict, and asks for authorisation. An
 * authorised answer starts a recording, and the recogniser's first result stops that recording and
 * calls the verdict once. Every asynchronous callback holds a weak reference and its counter
 * value, so nothing happens for a superseded listen or a destroyed object.
 */
#include "liveness/spoken_code_challenge.h"

#include <algorithm>

#include "platform/console/console.h"

namespace vorla {

using platform::SpeechRecognizerAuthorizationStatus;

std::string spokenText(const platform::Transcription& transcription) {
  const std::string& text = transcription.formattedString;
  std::string spoken;
  for (const auto& segment : transcription.segments) {
    // Each pass overwrites spoken, so only the last segment counts; min turns a start past the end
    // into the empty text.
    spoken = text.substr(std::min(segment.substringRange.location, text.size()));
  }
  return spoken;
}

bool spokenCodeMatches(const std::string& spokenText, const std::optional<std::string>& code) {
  return spokenText == code.value_or("");
}

std::shared_ptr<SpokenCodeChallenge> SpokenCodeChallenge::make() {
  return make(platform::AudioEngine::make(), platform::SpeechRecognizer::make());
}

std::shared_ptr<SpokenCodeChallenge> SpokenCodeChallenge::make(
    std::shared_ptr<platform::AudioEngine> audioEngine,
    std::shared_ptr<platform::SpeechRecognizer> speechRecognizer) {
  // A null engine is replaced by the system's own, but a null recogniser is kept, and recording
  // then runs without recognition.
  if (!audioEngine) audioEngine = platform::AudioEngine::make();
  return std::shared_ptr<SpokenCodeChallenge>(
      new SpokenCodeChallenge(std::move(audioEngine), std::move(speechRecognizer)));
}

SpokenCodeChallenge::SpokenCodeChallenge(std::shared_ptr<platform::AudioEngine> audioEngine,
                                         std::shared_ptr<platform::SpeechRecognizer> speechRecognizer)
    : audioEngine_(std::move(audioEngine)), speechRecognizer_(std::move(speechRecognizer)) {}

SpokenCodeChallenge::~SpokenCodeChallenge() {
  if (isRecording_) stopRecording(true);
}

void SpokenCodeChallenge::listen(const std::string& code, Verdict verdict) {
  // Moving the counter first makes every pending callback of the previous listen drop itself.
  const uint64_t listening = ++listening_;
  if (isRecording_) stopRecording(true);
  code_ = code;
  verdict_ = std::move(verdict);
  platform::SpeechRecognizer::requestAuthorization(
      [weak = weak_from_this(), listening](SpeechRecognizerAuthorizationStatus status) {
        if (auto self = weak.lock()) self->handleSpeechAuthorization(listening, status);
      });
}

void SpokenCodeChallenge::cancel() {
  ++listening_;
  verdict_ = nullptr;
  if (isRecording_) stopRecording(true);
}

void SpokenCodeChallenge::handleSpeechAuthorization(uint64_t listening,
                                                    SpeechRecognizerAuthorizationStatus status) {
  // Any status other than authorized ends this listen with no recording and no verdict.
  if (listening != listening_ || status != SpeechRecognizerAuthorizationStatus::authorized) return;
  // One recording at a time, each on a request of its own.
  if (isRecording_) stopRecording(true);
  startRecording(listening);
}

void SpokenCodeChallenge::startRecording(uint64_t listening) {
  auto& inputNode = audioEngine_->inputNode();
  const auto format = inputNode.outputFormat(0);
  auto request = std::make_shared<platform::SpeechAudioBufferRecognitionRequest>();
  // The tap captures this request itself, so its audio never reaches a later recording's request.
  if (!inputNode.installTap(0, kSpeechTapBufferFrames, format,
                            [request](const platform::AudioBuffer& buffer) { request->append(buffer); })) {
    platform::Console::print("Audio input is already tapped");
    return;
  }
  audioEngine_->prepare();
  // On failure the tap is removed and isRecording_ stays false, so nothing is left to stop.
  if (auto error = audioEngine_->start()) {
    platform::Console::print("Audio engine could not start: " + error->message);
    inputNode.removeTap(0);
    return;
  }
  request_ = std::move(request);
  isRecording_ = true;
  // With no available recogniser, audio is recorded but no verdict comes until listen() or
  // cancel().
  if (speechRecognizer_ && speechRecognizer_->isAvailable()) {
    recognitionTask_ = speechRecognizer_->recognitionTask(
        request_,
        [weak = weak_from_this(), listening](const std::optional<platform::SpeechRecognitionResult>& result,
                                             const std::optional<platform::SpeechRecognitionError>& error) {
          if (auto self = weak.lock()) self->handleRecognitionResult(listening, result, error);
        });
  }
}

void SpokenCodeChallenge::handleRecognitionResult(
    uint64_t listening, const std::optional<platform::SpeechRecognitionResult>& result,
    const std::optional<platform::SpeechRecognitionError>& error) {
  // Later partial results of a recording already stopped below, under the same counter value, are
  // dropped here.
  if (listening != listening_ || !isRecording_) return;
  if (!result) {
    if (error) platform::Console::print("Speech recognition error: " + error->message);
    return;
  }
  // The first transcription, partial or final, decides.
  const std::string spoken = spokenText(result->bestTranscription);
  stopRecording(false);
  // The member is cleared before the call, so a verdict that starts a new listen() keeps its new
  // verdict.
  auto verdict = std::move(verdict_);
  verdict_ = nullptr;
  if (verdict) verdict(spokenCodeMatches(spoken, code_));
}

void SpokenCodeChallenge::stopRecording(bool cancelTask) {
  isRecording_ = false;
  if (recognitionTask_) {
    if (cancelTask) {
      recognitionTask_->cancel();
    } else {
      recognitionTask_->finish();
    }
  }
  recognitionTask_.reset();
  // This tells the request no more audio comes; the tap's own reference lasts until the tap is
  // removed.
  if (request_) request_->endAudio();
  request_.reset();
  audioEngine_->stop();
  audioEngine_->inputNode().removeTap(0);
}

}  // namespace vorla
