#pragma once

#include <mutex>

#include "platform/audio/audio_engine.h"
#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

// An audio input fed by hand: each pushed buffer reaches the running engine on the input's own
// thread, as a microphone's would. Thread-safe.
class ScriptedAudioInput final : public AudioInputSource {
 public:
  explicit ScriptedAudioInput(AudioFormat format = {}) : format_(format) {}

  AudioFormat format() const override { return format_; }
  std::optional<std::string> start(Sink sink) override;
  void stop() override;

  // Makes later starts fail with the message (none: starts succeed again).
  void failStarts(std::optional<std::string> message);
  // Delivers the buffer and returns once it has been handed on; false when the input is stopped.
  bool push(const AudioBuffer& buffer);
  // A buffer of silence in the input's format.
  AudioBuffer silence(uint32_t frames) const;
  bool isStarted() const;
  int startCount() const;

 private:
  const AudioFormat format_;
  DispatchQueue thread_{"audio.input"};
  mutable std::mutex mutex_;
  Sink sink_;
  std::optional<std::string> startError_;
  int starts_ = 0;
};

}  // namespace vorla::platform
