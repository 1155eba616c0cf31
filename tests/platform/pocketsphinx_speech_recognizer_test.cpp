#include "platform/speech/pocketsphinx_speech_recognizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

// The audio with `seconds` of quiet after it.
AudioBuffer followedByQuiet(AudioBuffer audio, double seconds) {
  audio.samples.resize(audio.samples.size() +
                           static_cast<size_t>(audio.format.sampleRate * seconds) * audio.format.channelCount,
                       0.0f);
  return audio;
}

AudioBuffer joined(AudioBuffer first, const AudioBuffer& second) {
  first.samples.insert(first.samples.end(), second.samples.begin(), second.samples.end());
  return first;
}

AudioBuffer scaled(AudioBuffer audio, float gain) {
  for (auto& sample : audio.samples) sample *= gain;
  return audio;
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

  // As the liveness screen listens: a request with its default settings fed by the engine's tap with
  // `bufferFrames` at a time, the microphone still open after the speech; every result until the
  // recognition ends. The screen takes the first.
  Heard listen(const AudioBuffer& speech, uint32_t bufferFrames = 1024,
               PocketsphinxSpelling spelling = PocketsphinxSpelling{}) {
    auto input = std::make_shared<ScriptedAudioInput>(speech.format);
    AudioEngine engine(input);
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    EXPECT_TRUE(engine.inputNode().installTap(
        0, 1024, speech.format, [request](const AudioBuffer& buffer) { request->append(buffer); }));
    EXPECT_FALSE(engine.start());
    auto recognizer = PocketsphinxSpeechRecognizer::provider(spelling)("en_US");
    Heard heard;
    auto task = recognizer->recognitionTask(request, [&](const std::optional<SpeechRecognitionResult>& result,
                                                         const std::optional<SpeechRecognitionError>& error) {
      if (result) heard.results.push_back(*result);
      if (error) heard.errors.push_back(error->message);
    });
    const AudioBuffer audio = followedByQuiet(speech, 4);
    const size_t step = static_cast<size_t>(bufferFrames) * speech.format.channelCount;
    for (size_t at = 0; at < audio.samples.size(); at += step) {
      const size_t end = std::min(audio.samples.size(), at + step);
      input->push(AudioBuffer{speech.format,
                              std::vector<float>(audio.samples.begin() + static_cast<std::ptrdiff_t>(at),
                                                 audio.samples.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    // Long after the speaker went quiet: the recognition has ended by itself.
    runUntil([&] { return heard.over(); }, 120);
    engine.inputNode().removeTap(0);
    engine.stop();
    task->cancel();
    return heard;
  }

  static std::string firstText(const Heard& heard) {
    return heard.results.empty() ? std::string() : heard.results.front().bestTranscription.formattedString;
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

// Codes as the liveness check draws them, in several voices, heard as the screen hears them (the first
// result): most characters are heard in order, several codes whole, and no code gains or loses a
// character.
TEST_F(PocketsphinxSpeechRecognizerTest, SpelledCodesAreMostlyHeardInSeveralVoices) {
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  const std::pair<const char*, const char*> cases[] = {
      {"kal16", "UJZDE8"}, {"slt", "GXD6NC"}, {"awb", "F10EPF"}, {"rms", "S0J8HT"},
      {"kal16", "9LGMXG"}, {"slt", "W53EFR"}, {"awb", "4EDT2S"}, {"rms", "PZZ5FK"},
  };
  size_t heardRight = 0, total = 0, whole = 0;
  for (const auto& [voice, code] : cases) {
    SCOPED_TRACE(std::string(voice) + " " + code);
    const AudioBuffer speech = synthesise(spelled(code), voice);
    ASSERT_FALSE(speech.samples.empty());
    const std::string text = firstText(listen(speech));
    std::printf("%s: heard \"%s\" as \"%s\"\n", voice, code, text.c_str());
    heardRight += charactersInOrder(text, code);
    total += std::string(code).size();
    whole += text == code;
    EXPECT_EQ(text.size(), std::string(code).size()) << "a character inserted or dropped: " << text;
  }
  EXPECT_GE(heardRight * 10, total * 7) << heardRight << " of " << total << " characters heard in order";
  EXPECT_GE(whole * 4, std::size(cases)) << whole << " of " << std::size(cases) << " codes heard whole";
}

// A speaker who pauses inside the code is not cut off: the first result already holds all of it.
TEST_F(PocketsphinxSpeechRecognizerTest, APauseInsideTheCodeDoesNotEndItEarly) {
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  const AudioBuffer first = synthesise(spelled("K4M"), "rms");
  const AudioBuffer second = synthesise(spelled("7R2"), "rms");
  ASSERT_FALSE(first.samples.empty());
  ASSERT_FALSE(second.samples.empty());
  const Heard heard = listen(joined(followedByQuiet(first, 1.2), second));
  ASSERT_FALSE(heard.results.empty()) << (heard.errors.empty() ? "" : heard.errors.front());
  EXPECT_EQ(firstText(heard).size(), 6u) << firstText(heard);
  EXPECT_GE(charactersInOrder(firstText(heard), "K4M7R2"), 5u) << firstText(heard);
}

// What is heard depends on the audio, not on the size of the buffers it came in (nor so on how
// busy the machine is when they come).
TEST_F(PocketsphinxSpeechRecognizerTest, WhatIsHeardDoesNotDependOnHowTheAudioArrives) {
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  const AudioBuffer speech = synthesise(spelled("Q7PX3D"), "slt");
  ASSERT_FALSE(speech.samples.empty());
  const Heard tapped = listen(speech, 1024);
  ASSERT_FALSE(tapped.results.empty());
  for (const uint32_t frames : {160u, 4096u, 1u << 20}) {
    SCOPED_TRACE(frames);
    const Heard other = listen(speech, frames);
    ASSERT_EQ(other.results.size(), tapped.results.size());
    for (size_t i = 0; i < other.results.size(); ++i) {
      EXPECT_EQ(other.results[i].bestTranscription.formattedString,
                tapped.results[i].bestTranscription.formattedString);
      EXPECT_EQ(other.results[i].isFinal, tapped.results[i].isFinal);
    }
  }
}

// A quiet or loud speaker (or microphone) is heard as the same code.
TEST_F(PocketsphinxSpeechRecognizerTest, LoudnessDoesNotChangeWhatIsHeard) {
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  const AudioBuffer speech = synthesise(spelled("H2WB9K"), "kal16");
  ASSERT_FALSE(speech.samples.empty());
  const std::string asSpoken = firstText(listen(speech));
  ASSERT_EQ(asSpoken.size(), 6u);
  for (const float gain : {0.1f, 0.3f, 2.5f}) {
    SCOPED_TRACE(gain);
    EXPECT_EQ(firstText(listen(scaled(speech, gain))), asSpoken);
  }
}

// A 48 kHz stereo microphone: what it picks up above the decoder's band (a whistle at 11 kHz) must
// not fold down into the speech.
TEST_F(PocketsphinxSpeechRecognizerTest, SoundAboveTheSpeechBandOfAFastMicrophoneIsNotHeard) {
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  const AudioBuffer speech = synthesise(spelled("S0J8HT"), "rms");
  ASSERT_EQ(speech.format.sampleRate, 16000);
  // The speech as the fast microphone has it, with or without the whistle.
  auto fast = [&](double whistleLevel) {
    AudioBuffer audio{{48000, 2}, {}};
    for (size_t i = 0; i + 1 < speech.samples.size(); ++i) {
      for (int third = 0; third < 3; ++third) {
        const float value =
            speech.samples[i] + (speech.samples[i + 1] - speech.samples[i]) * static_cast<float>(third) / 3;
        const double time = static_cast<double>(3 * i + static_cast<size_t>(third)) / 48000;
        const auto whistle = static_cast<float>(whistleLevel * std::sin(2 * M_PI * 11000 * time));
        audio.samples.push_back(value + whistle);
        audio.samples.push_back(value + whistle);
      }
    }
    return audio;
  };
  const std::string asSpoken = firstText(listen(fast(0), 4096));
  ASSERT_EQ(asSpoken.size(), 6u);
  EXPECT_EQ(firstText(listen(fast(0.3), 4096)), asSpoken);
}

// Spellings of other shapes, with the letters said as people say them.
TEST_F(PocketsphinxSpeechRecognizerTest, ASpellingOfAnotherShapeIsHeardInItsOwnTerms) {
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  const std::string kAllCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const struct {
    const char* words;
    PocketsphinxSpelling spelling;
    const char* heard;
  } cases[] = {
      {"4, oh, 7", {"0123456789", 3}, "407"},  // no letter O: "oh" is a zero
      {"K, oh, 4", {kAllCharacters, 3}, "KO4"}, {"K, zed, 4", {kAllCharacters, 3}, "KZ4"},
      {"9, 2", {kAllCharacters, 0}, "92"},      {"7, 2, 0, 4", {kAllCharacters, 0}, "7204"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const AudioBuffer speech = synthesise(c.words, "rms");
    ASSERT_FALSE(speech.samples.empty());
    EXPECT_EQ(firstText(listen(speech, 1024, c.spelling)), c.heard);
  }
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

// The host may keep either the recogniser or the task alone: the recognition goes on and answers.
TEST_F(PocketsphinxSpeechRecognizerTest, ARecognitionAnswersWhileTheHostKeepsItsRecogniserOrItsTask) {
  for (const bool keepTask : {true, false}) {
    SCOPED_TRACE(keepTask ? "the task kept" : "the recogniser kept");
    auto recognizer = std::make_shared<PocketsphinxSpeechRecognizer>();
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    request->append(AudioBuffer{{16000, 1}, std::vector<float>(16000, 0.0f)});
    std::optional<std::string> error;
    auto task = recognizer->recognitionTask(request, [&](const auto&, const auto& failure) {
      if (failure) error = failure->message;
    });
    if (keepTask) {
      recognizer.reset();
    } else {
      task->finish();
      task.reset();
    }
    request->endAudio();
    ASSERT_TRUE(runUntil([&] { return error.has_value(); }, 120));
    EXPECT_EQ(*error, "No speech detected");
  }
}

enum class Moment { atOnce, afterAPartialResult, afterTheFinalResult };

// Starts a recognition of a spoken code, lets go of the recogniser and its task at that moment of
// the recognition, and ends the process as a host returning from main() does.
[[noreturn]] void endDuringARecognition(Moment moment) {
  DispatchQueue::main().setManualClock(true);
  const AudioBuffer code = synthesise(spelled("K3XQ9B"), "slt");
  // The code twice, with a pause after each: decoding goes on after the first result.
  const AudioBuffer speech = joined(followedByQuiet(code, 1.2), followedByQuiet(code, 2));
  auto recognizer = std::make_shared<PocketsphinxSpeechRecognizer>();
  auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
  request->append(speech);
  request->endAudio();
  bool partial = false;
  bool final = false;
  auto task = recognizer->recognitionTask(request, [&](const auto& result, const auto& error) {
    partial = partial || (result && !result->isFinal);
    final = final || error || (result && result->isFinal);
  });
  if (moment == Moment::afterAPartialResult)
    DispatchQueue::main().runUntil([&] { return partial || final; }, 120);
  if (moment == Moment::afterTheFinalResult) DispatchQueue::main().runUntil([&] { return final; }, 120);
  task.reset();
  recognizer.reset();
  std::exit(0);
}

// A host that lets go of a recogniser and its task while the recognition is under way, and then
// ends at once: the process's static objects are destroyed while the recogniser's queue is still at
// work, loading the model, decoding or going. Each ending runs in a process of its own and must end
// cleanly (a sanitizer's report or a crash would change its status).
TEST(PocketsphinxSpeechRecognizerExit, AHostThatEndsDuringARecognitionEndsCleanly) {
  if (!PocketsphinxSpeechRecognizer::isModelInstalled())
    GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  if (!haveSpeechSynthesiser()) GTEST_SKIP() << "flite is not installed: no synthetic voice to listen to";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each moment a few times: where the queue is at when the process ends varies from run to run.
  constexpr int kEndings = 3;
  for (const Moment moment : {Moment::atOnce, Moment::afterAPartialResult, Moment::afterTheFinalResult}) {
    for (int i = 0; i < kEndings; ++i) {
      SCOPED_TRACE(static_cast<int>(moment));
      EXPECT_EXIT(endDuringARecognition(moment), ::testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace
}  // namespace vorla::platform
