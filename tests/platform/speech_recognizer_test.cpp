/*
 * Tests the process-wide speech recogniser front end and its scripted test double. Authorisation
 * answers and recognition results are posted to the main queue and appear only when the test
 * drains it. Recognisers come from a provider that can be swapped in. An audio request collects
 * buffers from any thread until its audio ends. Global state (provider, authorisation status) is
 * reset after every test.
 */
#include "platform/speech/speech_recognizer.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/speech/scripted_speech_recognizer.h"
#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

class SpeechRecognizerTest : public testing::MainLoopTest {
 protected:
  // The provider and the authorisation status are globals, so they are reset here, before the base
  // teardown, to keep tests from leaking into each other.
  void TearDown() override {
    SpeechRecognizer::setProvider(nullptr);
    SpeechRecognizer::setAuthorizationStatus(SpeechRecognizerAuthorizationStatus::notDetermined);
    MainLoopTest::TearDown();
  }
};

TEST_F(SpeechRecognizerTest, AuthorisationIsAnsweredOnTheMainQueueWithTheRecordedAnswer) {
  const SpeechRecognizerAuthorizationStatus statuses[] = {
      SpeechRecognizerAuthorizationStatus::notDetermined, SpeechRecognizerAuthorizationStatus::denied,
      SpeechRecognizerAuthorizationStatus::restricted, SpeechRecognizerAuthorizationStatus::authorized};
  for (const auto status : statuses) {
    SpeechRecognizer::setAuthorizationStatus(status);
    std::optional<SpeechRecognizerAuthorizationStatus> answer;
    // The request is made on another thread, which is joined. The answer is still empty afterwards
    // because it is queued on the main queue and only arrives at runUntilIdle.
    std::thread([&] { SpeechRecognizer::requestAuthorization([&](auto s) { answer = s; }); }).join();
    EXPECT_FALSE(answer);
    mainQueue().runUntilIdle();
    EXPECT_EQ(answer, status);
  }
}

TEST_F(SpeechRecognizerTest, RecognisersComeFromTheInstalledProvider) {
  // With no provider installed, make gives nullptr.
  EXPECT_EQ(SpeechRecognizer::make(), nullptr);
  std::vector<std::string> locales;
  SpeechRecognizer::setProvider([&](const std::string& locale) -> std::shared_ptr<SpeechRecognizer> {
    locales.push_back(locale);
    // The provider may refuse a locale, and make then passes the nullptr on.
    if (locale == "xx_XX") return nullptr;
    return std::make_shared<ScriptedSpeechRecognizer>(locale);
  });
  auto recognizer = SpeechRecognizer::make("fr_FR");
  ASSERT_TRUE(recognizer);
  EXPECT_EQ(recognizer->localeIdentifier(), "fr_FR");
  EXPECT_EQ(SpeechRecognizer::make("xx_XX"), nullptr);
  EXPECT_TRUE(SpeechRecognizer::make());
  EXPECT_EQ(locales.back(), SpeechRecognizer::currentLocaleIdentifier());
  // The identifier has no dot part, such as the codeset suffix in POSIX names like en_US.UTF-8.
  EXPECT_EQ(SpeechRecognizer::currentLocaleIdentifier().find('.'), std::string::npos);
}

TEST_F(SpeechRecognizerTest, RequestTakesBuffersFromAnyThreadUntilTheAudioEnds) {
  auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
  EXPECT_TRUE(request->shouldReportPartialResults());
  std::thread tap([&] {
    // 100 buffers of 10 frames each give the 1000 frames checked below.
    for (int i = 0; i < 100; ++i) request->append(AudioBuffer{{16000, 1}, std::vector<float>(10)});
  });
  tap.join();
  EXPECT_EQ(request->bufferCount(), 100u);
  EXPECT_EQ(request->frameCount(), 1000u);
  // takeBuffers drains the queue, so a second call gets nothing. bufferCount still reads 100, so
  // it counts buffers accepted, not buffers still held.
  EXPECT_EQ(request->takeBuffers().size(), 100u);
  EXPECT_TRUE(request->takeBuffers().empty());
  request->endAudio();
  // An append after endAudio is dropped; the count stays at 100.
  request->append(AudioBuffer{{16000, 1}, std::vector<float>(10)});
  EXPECT_TRUE(request->isAudioEnded());
  EXPECT_EQ(request->bufferCount(), 100u);
}

TEST_F(SpeechRecognizerTest, ScriptedTaskDeliversOnTheMainQueueUntilCancelled) {
  ScriptedSpeechRecognizer recognizer;
  auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
  std::vector<std::string> seen;
  auto task = recognizer.recognitionTask(request, [&](const auto& result, const auto& error) {
    EXPECT_TRUE(DispatchQueue::isMainThread());
    seen.push_back(result ? result->bestTranscription.formattedString : "error:" + error->message);
  });
  auto scripted = recognizer.lastTask();
  ASSERT_EQ(scripted, task);
  EXPECT_EQ(scripted->request(), request);
  // deliver returns true while the task is live, but the callback is only queued; seen stays empty
  // until the queue runs.
  EXPECT_TRUE(scripted->deliver(transcriptionOfWords("hello")));
  EXPECT_TRUE(scripted->deliverError("no speech"));
  EXPECT_TRUE(seen.empty());
  mainQueue().runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"hello", "error:no speech"}));
  // After cancel, deliver returns false and queues nothing, so seen keeps its two entries.
  task->cancel();
  EXPECT_FALSE(scripted->deliver(transcriptionOfWords("late")));
  mainQueue().runUntilIdle();
  EXPECT_EQ(seen.size(), 2u);
}

TEST(TranscriptionOfWordsTest, SegmentsAreTheWordsWithTheirOffsets) {
  // Words split on spaces with their start offsets: "AB" at 0, then two spaces, so "12CD" starts
  // at 2+2=4 with length 4. The true argument marks the result final.
  const auto result = transcriptionOfWords("AB  12CD", true);
  EXPECT_TRUE(result.isFinal);
  ASSERT_EQ(result.bestTranscription.segments.size(), 2u);
  EXPECT_EQ(result.bestTranscription.segments[0].substring, "AB");
  EXPECT_EQ(result.bestTranscription.segments[0].substringRange.location, 0u);
  EXPECT_EQ(result.bestTranscription.segments[1].substring, "12CD");
  EXPECT_EQ(result.bestTranscription.segments[1].substringRange.location, 4u);
  EXPECT_EQ(result.bestTranscription.segments[1].substringRange.length, 4u);
}

}  // namespace
}  // namespace vorla::platform
