// Spoken codes through the real speech recogniser, as the liveness screen hears them:
//   vorla_bench_spoken_codes FILE.wav...
// Each file is played into an audio engine whose input is a 16 kHz mono microphone, the engine's tap
// feeds a recognition request with its default settings, and the first transcription (partial or
// final) is what was heard. One JSON line per file: {"file": "...", "heard": "K3XQ9B"}.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "liveness/spoken_code.h"
#include "liveness/spoken_code_challenge.h"
#include "platform/audio/scripted_audio_input.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/speech/pocketsphinx_speech_recognizer.h"

namespace {

using namespace vorla::platform;

constexpr double kMicrophoneSampleRate = 16000;
// The user has stopped speaking but the microphone keeps listening, as on the screen.
constexpr double kTrailingQuietSeconds = 4;
constexpr double kResultTimeoutSeconds = 120;

// A WAV file of 16-bit PCM, mixed down to one channel; none when it cannot be read.
std::optional<AudioBuffer> readWav(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
    return std::nullopt;
  uint32_t channels = 0, rate = 0, bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const size_t size = u32(at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      if (u16(body) != 1) return std::nullopt;  // PCM only
      channels = u16(body + 2);
      rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (id == "data") {
      if (channels == 0 || rate == 0 || bits != 16) return std::nullopt;
      const size_t end = std::min(bytes.size(), body + size);
      AudioBuffer audio{{static_cast<double>(rate), 1}, {}};
      for (size_t frame = body; frame + 2 * channels <= end; frame += 2 * channels) {
        float sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
          sum += static_cast<float>(static_cast<int16_t>(u16(frame + 2 * c))) / 32768.0f;
        }
        audio.samples.push_back(sum / static_cast<float>(channels));
      }
      return audio;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// What a 16 kHz microphone would have delivered: band-limited below 8 kHz (a windowed sinc), then
// interpolated linearly.
std::vector<float> atMicrophoneRate(const AudioBuffer& audio) {
  if (audio.format.sampleRate == kMicrophoneSampleRate || audio.samples.empty()) return audio.samples;
  std::vector<float> band = audio.samples;
  if (audio.format.sampleRate > kMicrophoneSampleRate) {
    constexpr int kTaps = 63;
    const double cutoff = 0.45 * kMicrophoneSampleRate / audio.format.sampleRate;
    std::vector<double> taps(kTaps);
    double sum = 0;
    for (int i = 0; i < kTaps; ++i) {
      const double x = i - (kTaps - 1) / 2.0;
      const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * x) / (M_PI * x);
      taps[static_cast<size_t>(i)] = sinc * (0.54 - 0.46 * std::cos(2 * M_PI * i / (kTaps - 1)));
      sum += taps[static_cast<size_t>(i)];
    }
    for (size_t n = 0; n < band.size(); ++n) {
      double value = 0;
      for (int i = 0; i < kTaps; ++i) {
        const auto at = static_cast<std::ptrdiff_t>(n) + i - (kTaps - 1) / 2;
        if (at >= 0 && at < static_cast<std::ptrdiff_t>(audio.samples.size()))
          value += taps[static_cast<size_t>(i)] * audio.samples[static_cast<size_t>(at)];
      }
      band[n] = static_cast<float>(value / sum);
    }
  }
  const double step = audio.format.sampleRate / kMicrophoneSampleRate;
  std::vector<float> out;
  for (double at = 0; at + 1 < static_cast<double>(band.size()); at += step) {
    const auto i = static_cast<size_t>(at);
    const auto fraction = static_cast<float>(at - static_cast<double>(i));
    out.push_back(band[i] * (1 - fraction) + band[i + 1] * fraction);
  }
  return out;
}

// The first transcription of the file's speech, as the screen takes it; empty when nothing was heard.
std::string hear(const std::vector<float>& speech) {
  const AudioFormat microphone{kMicrophoneSampleRate, 1};
  auto input = std::make_shared<ScriptedAudioInput>(microphone);
  AudioEngine engine(input);
  // Default settings: partial results are reported, and the first one decides.
  auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
  engine.inputNode().installTap(0, vorla::kSpeechTapBufferFrames, engine.inputNode().outputFormat(0),
                                [request](const AudioBuffer& buffer) { request->append(buffer); });
  engine.prepare();
  if (engine.start()) return {};
  // The recogniser as a host installs it for the liveness check: it knows the codes' shape.
  PocketsphinxSpelling spelling{std::string(vorla::kSpokenCodeAlphabet), vorla::kSpokenCodeLength};
  auto recognizer = PocketsphinxSpeechRecognizer::provider(spelling)("en_US");
  // Shared with the handler: a late answer of this task may still come while the next file plays.
  auto heard = std::make_shared<std::optional<std::string>>();
  auto task =
      recognizer->recognitionTask(request, [heard](const std::optional<SpeechRecognitionResult>& result,
                                                   const std::optional<SpeechRecognitionError>&) {
        if (*heard) return;
        *heard = result ? vorla::spokenText(result->bestTranscription) : std::string();
      });
  std::vector<float> samples = speech;
  samples.resize(samples.size() + static_cast<size_t>(kMicrophoneSampleRate * kTrailingQuietSeconds), 0.0f);
  for (size_t at = 0; at < samples.size(); at += vorla::kSpeechTapBufferFrames) {
    const size_t end = std::min(samples.size(), at + vorla::kSpeechTapBufferFrames);
    input->push(
        AudioBuffer{microphone, std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                                   samples.begin() + static_cast<std::ptrdiff_t>(end))});
  }
  // Past the quiet above the recogniser has decided; ending the audio only makes it say so sooner.
  request->endAudio();
  DispatchQueue::main().runUntil([&] { return heard->has_value(); }, kResultTimeoutSeconds);
  task->cancel();
  engine.stop();
  engine.inputNode().removeTap(0);
  // The recogniser goes on its own queue once the cancelled task has stopped; the program must not
  // end before then.
  const std::weak_ptr<SpeechRecognizer> released = recognizer;
  task.reset();
  recognizer.reset();
  DispatchQueue::main().runUntil([&] { return released.expired(); }, kResultTimeoutSeconds);
  return heard->value_or("");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.wav...\n", argv[0]);
    return 2;
  }
  if (!PocketsphinxSpeechRecognizer::isModelInstalled()) {
    std::fprintf(stderr, "the speech model is not installed (pocketsphinx-en-us)\n");
    return 1;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string heard;
    if (const auto audio = readWav(argv[i])) {
      heard = hear(atMicrophoneRate(*audio));
    } else {
      std::fprintf(stderr, "%s: not a 16-bit PCM WAV file\n", argv[i]);
      status = 1;
    }
    std::printf("{\"file\": %s, \"heard\": %s}\n", nlohmann::json(argv[i]).dump().c_str(),
                nlohmann::json(heard).dump().c_str());
    std::fflush(stdout);
  }
  return status;
}
