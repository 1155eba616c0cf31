#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/audio_engine.h"

namespace vorla::platform {

// The microphone through ALSA: 16 kHz mono, read on a thread of its own while started.
class AlsaAudioInput final : public AudioInputSource {
 public:
  // "default" is the system's capture device (PulseAudio or PipeWire where they run).
  explicit AlsaAudioInput(std::string device = "default");
  ~AlsaAudioInput() override;
  AlsaAudioInput(const AlsaAudioInput&) = delete;
  AlsaAudioInput& operator=(const AlsaAudioInput&) = delete;

  AudioFormat format() const override { return {16000, 1}; }
  std::optional<std::string> start(Sink sink) override;
  void stop() override;

  // The capture device when the machine has one that opens; null otherwise.
  static std::shared_ptr<AlsaAudioInput> systemCapture(const std::string& device = "default");

 private:
  const std::string device_;
  std::mutex mutex_;
  std::thread reader_;
  std::atomic<bool> running_{false};
};

}  // namespace vorla::platform
