/*
 * An input driven by tests or scripts. start() records a sink unless failStarts set an error,
 * push() delivers a buffer on thread_ while started, and stop() clears the sink under the same
 * mutex, so no push delivers after it returns.
 */
#include "platform/audio/scripted_audio_input.h"

namespace vorla::platform {

std::optional<std::string> ScriptedAudioInput::start(Sink sink) {
  std::lock_guard lock(mutex_);
  // A refused start leaves the sink and the start count unchanged.
  if (startError_) return startError_;
  sink_ = std::move(sink);
  ++starts_;
  return std::nullopt;
}

void ScriptedAudioInput::stop() {
  // Waits for a delivery in progress: none follows once this returns.
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
}

void ScriptedAudioInput::failStarts(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  startError_ = std::move(message);
}

bool ScriptedAudioInput::push(const AudioBuffer& buffer) {
  bool delivered = false;
  // Runs the delivery on thread_ and waits for it; the result tells whether any sink received the
  // buffer.
  thread_.sync([&] {
    std::lock_guard lock(mutex_);
    if (!sink_) return;
    sink_(buffer);
    delivered = true;
  });
  return delivered;
}

AudioBuffer ScriptedAudioInput::silence(uint32_t frames) const {
  // One zero per sample: 160 frames in stereo give 320 zeros.
  return AudioBuffer{format_, std::vector<float>(static_cast<size_t>(frames) * format_.channelCount, 0.0f)};
}

bool ScriptedAudioInput::isStarted() const {
  std::lock_guard lock(mutex_);
  return sink_ != nullptr;
}

int ScriptedAudioInput::startCount() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

}  // namespace vorla::platform
