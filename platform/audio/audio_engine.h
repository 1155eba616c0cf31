#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorla::platform {

// 32-bit float PCM.
struct AudioFormat {
  double sampleRate = 16000;
  uint32_t channelCount = 1;
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// A run of audio frames, samples interleaved by channel.
struct AudioBuffer {
  AudioFormat format;
  std::vector<float> samples;

  uint32_t frameLength() const {
    return format.channelCount ? static_cast<uint32_t>(samples.size() / format.channelCount) : 0;
  }
};

// Where an engine's input comes from: a microphone, a file or a script.
class AudioInputSource {
 public:
  using Sink = std::function<void(const AudioBuffer& buffer)>;

  virtual ~AudioInputSource() = default;
  virtual AudioFormat format() const = 0;
  // Starts handing buffers to the sink on the source's own thread; an error text when it cannot.
  virtual std::optional<std::string> start(Sink sink) = 0;
  // Once it returns, the sink is not called again.
  virtual void stop() = 0;

  // The system's input, as installed by the host; without one, starting fails (no input device).
  static std::shared_ptr<AudioInputSource> systemDefault();
  // Installs the system's input; null restores the default. Returns the previous one.
  static std::shared_ptr<AudioInputSource> setSystemDefault(std::shared_ptr<AudioInputSource> source);
};

// The engine's input node: a tap on bus 0 sees every buffer the input delivers, on the input's thread.
class AudioInputNode {
 public:
  using TapBlock = std::function<void(const AudioBuffer& buffer)>;

  explicit AudioInputNode(std::shared_ptr<AudioInputSource> input) : input_(std::move(input)) {}

  AudioFormat outputFormat(int bus) const;
  // False when the bus does not exist or already has a tap: remove that one first. The buffer size
  // is a hint; buffers arrive as the input delivers them.
  bool installTap(int bus, uint32_t bufferSize, AudioFormat format, TapBlock block);
  // Once it returns, the old tap is not called again. Never call it from inside the tap.
  void removeTap(int bus);
  bool hasTap(int bus) const;

 private:
  friend class AudioEngine;
  void deliver(const AudioBuffer& buffer);

  const std::shared_ptr<AudioInputSource> input_;
  mutable std::mutex mutex_;
  TapBlock tap_;
};

struct AudioEngineError {
  std::string message;
};

// Runs an input and feeds its node's tap. Control calls come from one thread (the main thread).
class AudioEngine {
 public:
  // An engine on the system's default input.
  static std::shared_ptr<AudioEngine> make();
  explicit AudioEngine(std::shared_ptr<AudioInputSource> input);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  AudioInputNode& inputNode() { return inputNode_; }
  void prepare() {}
  // Starts the input; an error when it cannot. Starting a running engine does nothing.
  std::optional<AudioEngineError> start();
  void stop();
  bool isRunning() const { return running_.load(); }

 private:
  const std::shared_ptr<AudioInputSource> input_;
  AudioInputNode inputNode_;
  std::atomic<bool> running_{false};
};

}  // namespace vorla::platform
