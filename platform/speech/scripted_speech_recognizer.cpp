/*
 * Implements a recogniser for tests whose results are delivered by hand. Each task records
 * finish() and cancel() as flags under its own mutex. deliver() and deliverError() post to the
 * main queue through the same check, and the recogniser keeps every task it creates, in creation
 * order, for the test to drive.
 */
#include "platform/speech/scripted_speech_recognizer.h"

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

void ScriptedSpeechRecognitionTask::finish() {
  std::lock_guard lock(mutex_);
  finishing_ = true;
}

void ScriptedSpeechRecognitionTask::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
}

bool ScriptedSpeechRecognitionTask::isFinishing() const {
  std::lock_guard lock(mutex_);
  return finishing_;
}

bool ScriptedSpeechRecognitionTask::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool ScriptedSpeechRecognitionTask::deliver(SpeechRecognitionResult result) {
  return post(std::move(result), std::nullopt);
}

bool ScriptedSpeechRecognitionTask::deliverError(std::string message) {
  return post(std::nullopt, SpeechRecognitionError{std::move(message)});
}

// A task that has been cancelled, or that has no handler, posts nothing. A call that was queued
// before cancel() still runs.
bool ScriptedSpeechRecognitionTask::post(std::optional<SpeechRecognitionResult> result,
                                         std::optional<SpeechRecognitionError> error) {
  if (isCancelled() || !handler_) return false;
  DispatchQueue::main().async(
      [handler = handler_, result = std::move(result), error = std::move(error)] { handler(result, error); });
  return true;
}

bool ScriptedSpeechRecognizer::isAvailable() const {
  std::lock_guard lock(mutex_);
  return available_;
}

void ScriptedSpeechRecognizer::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

std::shared_ptr<SpeechRecognitionTask> ScriptedSpeechRecognizer::recognitionTask(
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) {
  // The task is built before the lock is taken, so the mutex guards only the push.
  auto task = std::make_shared<ScriptedSpeechRecognitionTask>(std::move(request), std::move(handler));
  std::lock_guard lock(mutex_);
  tasks_.push_back(task);
  return task;
}

std::vector<std::shared_ptr<ScriptedSpeechRecognitionTask>> ScriptedSpeechRecognizer::tasks() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can iterate it while new tasks are being
  // added.
  return tasks_;
}

std::shared_ptr<ScriptedSpeechRecognitionTask> ScriptedSpeechRecognizer::lastTask() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty() ? nullptr : tasks_.back();
}

// Only spaces separate words. For "AB  12", the segments are "AB" at {0,2} and "12" at {4,2}.
// Empty or all-blank text keeps formattedString but yields no segments.
SpeechRecognitionResult transcriptionOfWords(const std::string& text, bool isFinal) {
  SpeechRecognitionResult result;
  result.isFinal = isFinal;
  result.bestTranscription.formattedString = text;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    result.bestTranscription.segments.push_back({text.substr(start, end - start), {start, end - start}});
    at = end;
  }
  return result;
}

}  // namespace vorla::platform
