/*
 * Holds the process-wide default input behind a mutex and falls back to a source whose start
 * always fails. An engine starts its input with a sink that forwards each buffer to its input
 * node, which calls its single bus-0 tap under the node's mutex.
 */
#include "platform/audio/audio_engine.h"

namespace vorla::platform {
namespace {

class NoAudioInput final : public AudioInputSource {
 public:
  AudioFormat format() const override { return {}; }
  std::optional<std::string> start(Sink) override { return "No audio input device"; }
  void stop() override {}
};

std::mutex gDefaultInputMutex;
std::shared_ptr<AudioInputSource> gDefaultInput;

}  // namespace

std::shared_ptr<AudioInputSource> AudioInputSource::systemDefault() {
  std::lock_guard lock(gDefaultInputMutex);
  // A fresh fallback is made on each call and not stored, so a later setSystemDefault applies to
  // engines made afterwards.
  if (!gDefaultInput) return std::make_shared<NoAudioInput>();
  return gDefaultInput;
}

std::shared_ptr<AudioInputSource> AudioInputSource::setSystemDefault(
    std::shared_ptr<AudioInputSource> source) {
  std::lock_guard lock(gDefaultInputMutex);
  // Swapping hands back the previous source. Passing null empties the slot, so systemDefault falls
  // back again.
  std::swap(gDefaultInput, source);
  return source;
}

AudioFormat AudioInputNode::outputFormat(int) const {
  return input_->format();
}

bool AudioInputNode::installTap(int bus, uint32_t, AudioFormat, TapBlock block) {
  std::lock_guard lock(mutex_);
  // Only bus 0 exists; bufferSize and format are not used.
  if (bus != 0 || tap_ || !block) return false;
  tap_ = std::move(block);
  return true;
}

void AudioInputNode::removeTap(int bus) {
  if (bus != 0) return;
  // Taken while a delivery runs, so no buffer reaches the old tap after this returns.
  std::lock_guard lock(mutex_);
  tap_ = nullptr;
}

bool AudioInputNode::hasTap(int bus) const {
  std::lock_guard lock(mutex_);
  return bus == 0 && tap_ != nullptr;
}

void AudioInputNode::deliver(const AudioBuffer& buffer) {
  std::lock_guard lock(mutex_);
  // Delivery happens under mutex_, which is why removeTap waits for a buffer in progress.
  if (tap_) tap_(buffer);
}

std::shared_ptr<AudioEngine> AudioEngine::make() {
  return std::make_shared<AudioEngine>(AudioInputSource::systemDefault());
}

AudioEngine::AudioEngine(std::shared_ptr<AudioInputSource> input)
    : input_(input), inputNode_(std::move(input)) {}

AudioEngine::~AudioEngine() {
  stop();
}

std::optional<AudioEngineError> AudioEngine::start() {
  if (running_.load()) return std::nullopt;
  // The sink captures this; the destructor stops the input first.
  if (auto error = input_->start([this](const AudioBuffer& buffer) { inputNode_.deliver(buffer); })) {
    return AudioEngineError{*error};
  }
  // running_ is set only after the input started, so a failed start leaves the engine stopped and
  // retryable.
  running_.store(true);
  return std::nullopt;
}

void AudioEngine::stop() {
  // The exchange makes a second stop, or the destructor's, skip the input.
  if (!running_.exchange(false)) return;
  input_->stop();
}

}  // namespace vorla::platform
