#include "platform/speech/pocketsphinx_speech_recognizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/scripted_audio_input.h"
#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

// 16-bit mono PCM from a WAV file, as float samples; empty when it cannot be read.
AudioBuffer readWav(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AudioBuffer audio;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                 static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                 static_cast<uint8_t>(bytes[at + 3]) << 24);
  };
  if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF") return audio;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(bytes.data() + at, 4);
    const uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      audio.format.channelCount = static_cast<uint8_t>(bytes[at + 10]);
      audio.format.sampleRate = u32(at + 12);
    } else if (id == "data") {
      const size_t end = std::min<size_t>(bytes.size(), at + 8 + size);
      for (size_t i = at + 8; i + 1 < end; i += 2) {
        const auto sample =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        audio.samples.push_back(static_cast<float>(sample) / 32768.0f);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return audio;
}

bool haveSpeechSynthesiser() {
  return std::system("command -v flite >/dev/null 2>&1") == 0;
}

// The words spoken by a synthetic voice (one of flite's), as a WAV file's samples.
AudioBuffer synthesise(const std::string& words, const std::string& voice) {
  const auto file =
      std::filesystem::temp_directory_path() / ("vorla-speech-" + std::to_string(getpid()) + ".wav");
  // The words and voices are the test's own constants: letters, digits, commas and blanks.
  const std::string command = "flite -voice " + voice + " -t '" + words + "' -o '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  AudioBuffer audio = readWav(file);
  std::filesystem::remove(file);
  return audio;
}

// "K4M" -> "K, 4, M": spelled one character at a time.
std::string spelled(const std::string& code) {
  std::string words;
  for (char c : code) {
    if (!words.empty()) words += ", ";
    words += c;
  }
  return words;
}

// Characters of `heard` matched in order to `code` (longest common subsequence).
size_t charactersInOrder(const std::string& heard, const std::string& code) {
  std::vector<std::vector<size_t>> common(heard.size() + 1, std::vector<size_t>(code.size() + 1, 0));
  for (size_t i = 1; i <= heard.size(); ++i) {
    for (size_t j = 1; j <= code.size(); ++j) {
      common[i][j] = heard[i - 1] == code[j - 1] ? common[i - 1][j - 1] + 1
                                                 : std::max(common[i - 1][j], common[i][j - 1]);
    }
  }
  return common[heard.size()][code.size()];
}

class PocketsphinxSpeechRecognizerTest : public testing::MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    if (!PocketsphinxSpeechRecognizer::isModelInstalled())
      GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  }

  struct Heard {
    std::vector<SpeechRecognitionResult> results;
    std::vector<std::string> errors;
    bool over() const { return !errors.empty() || (!results.empty() && results.back().isFinal); }
  };

  // Plays the audio through an engine's tap into a request, as the liveness screen records, with
  // a second of quiet after it.
  Heard hear(const AudioBuffer& speech, bool reportPartial) {
    auto input = std::make_shared<ScriptedAudioInput>(speech.format);
    AudioEngine engine(input);
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    request->setShouldReportPartialResults(reportPartial);
    EXPECT_TRUE(engine.inputNode().installTap(
        0, 1024, speech.format, [request](const AudioBuffer& buffer) { request->append(buffer); }));
    EXPECT_FALSE(engine.start());
    auto recognizer = PocketsphinxSpeechRecognizer::provider()("en_US");
    EXPECT_TRUE(recognizer->isAvailable());
    Heard heard;
    auto task = recognizer->recognitionTask(request, [&](const std::optional<SpeechRecognitionResult>& result,
                                                         const std::optional<SpeechRecognitionError>& error) {
      EXPECT_TRUE(DispatchQueue::isMainThread());
      if (result) heard.results.push_back(*result);
      if (error) heard.errors.push_back(error->message);
    });
    const uint32_t channels = speech.format.channelCount;
    std::vector<float> samples = speech.samples;
    samples.resize(samples.size() + static_cast<size_t>(speech.format.sampleRate) * 2 * channels, 0.0f);
    for (size_t at = 0; at < samples.size(); at += 1024 * channels) {
      const size_t end = std::min(samples.size(), at + 1024 * channels);
      input->push(
          AudioBuffer{speech.format, std::vector<float>(samples.begin() + at, samples.begin() + end)});
    }
    // The speaker stops: the recording ends.
    request->endAudio();
    runUntil([&] { return heard.over(); }, 120);
    engine.inputNode().removeTap(0);
    engine.stop();
    task->cancel();
    return heard;
  }
};

TEST_F(PocketsphinxSpeechRecognizerTest, ASpelledCodeFromTheTapIsWrittenAsOneWordOfLettersAndDigits) {
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  const AudioBuffer speech = synthesise(spelled("K4M7R2"), "kal16");
  ASSERT_FALSE(speech.samples.empty());
  const Heard heard = hear(speech, false);
  ASSERT_TRUE(heard.errors.empty()) << heard.errors.front();
  ASSERT_EQ(heard.results.size(), 1u) << "only the final result without partial ones";
  const auto& final = heard.results.back();
  EXPECT_TRUE(final.isFinal);
  const std::string& text = final.bestTranscription.formattedString;
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos) << text;
  ASSERT_EQ(final.bestTranscription.segments.size(), 1u);
  EXPECT_EQ(final.bestTranscription.segments[0].substring, text);
  EXPECT_EQ(final.bestTranscription.segments[0].substringRange.location, 0u);
  EXPECT_GE(charactersInOrder(text, "K4M7R2"), 5u) << text;
  EXPECT_LE(text.size(), 7u) << "a letter heard as several: " << text;
}

// Codes as the liveness check draws them, in several voices: most characters are heard, in order, and
// pauses between the letters do not become letters of their own.
TEST_F(PocketsphinxSpeechRecognizerTest, SpelledCodesAreMostlyHeardInSeveralVoices) {
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  const std::pair<const char*, const char*> cases[] = {
      {"kal16", "UJZDE8"}, {"slt", "GXD6NC"}, {"awb", "F10EPF"}, {"rms", "S0J8HT"},
      {"kal16", "9LGMXG"}, {"slt", "W53EFR"}, {"awb", "4EDT2S"}, {"rms", "PZZ5FK"},
  };
  size_t heardRight = 0, total = 0, extra = 0;
  for (const auto& [voice, code] : cases) {
    const AudioBuffer speech = synthesise(spelled(code), voice);
    ASSERT_FALSE(speech.samples.empty()) << voice;
    const Heard heard = hear(speech, false);
    ASSERT_FALSE(heard.results.empty()) << voice << " " << code;
    const std::string& text = heard.results.back().bestTranscription.formattedString;
    std::printf("%s: heard \"%s\" as \"%s\"\n", voice, code, text.c_str());
    heardRight += charactersInOrder(text, code);
    total += std::string(code).size();
    extra += text.size() > std::string(code).size() ? text.size() - std::string(code).size() : 0;
  }
  EXPECT_GE(heardRight * 10, total * 7) << heardRight << " of " << total << " characters heard in order";
  EXPECT_LE(extra * 5, total) << extra << " characters heard beyond the codes' lengths";
}

TEST_F(PocketsphinxSpeechRecognizerTest, QuietAudioEndsWithAnError) {
  auto recognizer = std::make_shared<PocketsphinxSpeechRecognizer>();
  auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
  request->append(AudioBuffer{{48000, 2}, std::vector<float>(48000 * 2, 0.0f)});
  request->endAudio();
  std::optional<std::string> error;
  auto task = recognizer->recognitionTask(request, [&](const auto& result, const auto& failure) {
    EXPECT_FALSE(result);
    if (failure) error = failure->message;
  });
  ASSERT_TRUE(runUntil([&] { return error.has_value(); }, 120));
  EXPECT_EQ(*error, "No speech detected");
}

TEST_F(PocketsphinxSpeechRecognizerTest, OnlyEnglishWithAnInstalledModelIsAvailable) {
  EXPECT_EQ(PocketsphinxSpeechRecognizer::provider()("de_DE"), nullptr);
  ASSERT_NE(PocketsphinxSpeechRecognizer::provider()("en_GB"), nullptr);
  EXPECT_TRUE(PocketsphinxSpeechRecognizer::provider()("en_GB")->isAvailable());
  auto missing = std::make_shared<PocketsphinxSpeechRecognizer>("en_US", "/nonexistent/model");
  EXPECT_FALSE(missing->isAvailable());
  auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
  request->endAudio();
  std::optional<std::string> error;
  auto task = missing->recognitionTask(request, [&](const auto&, const auto& failure) {
    if (failure) error = failure->message;
  });
  ASSERT_TRUE(runUntil([&] { return error.has_value(); }));
  EXPECT_NE(error->find("/nonexistent/model"), std::string::npos);
}

TEST_F(PocketsphinxSpeechRecognizerTest, ACancelledTaskReportsNothing) {
  auto recognizer = std::make_shared<PocketsphinxSpeechRecognizer>();
  auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
  request->endAudio();
  int calls = 0;
  auto task = recognizer->recognitionTask(request, [&](const auto&, const auto&) { ++calls; });
  task->cancel();
  // A later task on the same recogniser still answers, after the cancelled one would have.
  std::optional<std::string> error;
  auto next = recognizer->recognitionTask(request, [&](const auto&, const auto& failure) {
    if (failure) error = failure->message;
  });
  ASSERT_TRUE(runUntil([&] { return error.has_value(); }, 120));
  mainQueue().runUntilIdle();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vorla::platform
