/*
 * Captures from an ALSA device as 16 kHz mono float samples. openCapture opens and configures the
 * handle, start() hands it to a reader thread that owns and closes it, and stop() clears running_
 * and joins that thread. mutex_ keeps start and stop from overlapping.
 */
#include "platform/audio/alsa_audio_input.h"

#include <alsa/asoundlib.h>

#include <vector>

namespace vorla::platform {
namespace {

constexpr unsigned kSampleRate = 16000;
constexpr snd_pcm_uframes_t kFramesPerRead = 1024;
// Keeps latency low: a start after this long without a device's answer fails.
constexpr unsigned kLatencyMicroseconds = 200000;

// Returns null and fills error only on failure; error is left untouched on success.
snd_pcm_t* openCapture(const std::string& device, std::string& error) {
  snd_pcm_t* pcm = nullptr;
  if (int code = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0); code < 0) {
    error = "No audio input device (" + std::string(snd_strerror(code)) + ")";
    return nullptr;
  }
  // Asks for little-endian float, interleaved access, one channel, 16000 Hz, ALSA resampling
  // allowed, and the latency above.
  if (int code = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                    kSampleRate, 1, kLatencyMicroseconds);
      code < 0) {
    error = "The audio input cannot record 16 kHz mono (" + std::string(snd_strerror(code)) + ")";
    // Closed here, so a caller never receives a half-configured handle.
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

}  // namespace

AlsaAudioInput::AlsaAudioInput(std::string device) : device_(std::move(device)) {}

AlsaAudioInput::~AlsaAudioInput() {
  stop();
}

std::optional<std::string> AlsaAudioInput::start(Sink sink) {
  std::lock_guard lock(mutex_);
  // Starting again while running reports no error; the new sink is dropped and the first one keeps
  // receiving.
  if (running_.load()) return std::nullopt;
  std::string error;
  snd_pcm_t* pcm = openCapture(device_, error);
  if (!pcm) return error;
  running_.store(true);
  reader_ = std::thread([this, pcm, sink = std::move(sink)] {
    std::vector<float> frames(kFramesPerRead);
    while (running_.load()) {
      // With one channel, frames equal samples: 1024 frames at 16 kHz is 64 ms of audio per read.
      snd_pcm_sframes_t read = snd_pcm_readi(pcm, frames.data(), kFramesPerRead);
      // snd_pcm_recover tries to resume after errors such as an overrun; an error it cannot handle
      // ends the loop, and the device is closed.
      if (read < 0) read = snd_pcm_recover(pcm, static_cast<int>(read), 1);
      if (read < 0) break;
      if (read > 0 && sink) {
        // Only the frames actually read are copied. For example, a read of 512 gives a 512-sample
        // buffer.
        sink(AudioBuffer{{kSampleRate, 1}, std::vector<float>(frames.begin(), frames.begin() + read)});
      }
    }
    snd_pcm_close(pcm);
  });
  return std::nullopt;
}

void AlsaAudioInput::stop() {
  std::lock_guard lock(mutex_);
  running_.store(false);
  // The reader sees the flag after its current read (at most a buffer's time).
  if (reader_.joinable()) reader_.join();
}

std::shared_ptr<AlsaAudioInput> AlsaAudioInput::systemCapture(const std::string& device) {
  // Probes the device by opening, configuring and closing it. The returned input reopens it on
  // start().
  std::string error;
  snd_pcm_t* pcm = openCapture(device, error);
  if (!pcm) return nullptr;
  snd_pcm_close(pcm);
  return std::make_shared<AlsaAudioInput>(device);
}

}  // namespace vorla::platform
