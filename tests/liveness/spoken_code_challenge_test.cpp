/*
 * Tests the spoken-code challenge, which records microphone audio through a tap on the engine's
 * input node and feeds it to a speech recognition request. It judges the first transcription
 * against the expected code and reports one verdict. The helper functions are checked first:
 * `spokenText` picks the text from the last segment's start to the end, and `spokenCodeMatches`
 * compares exactly. The fixture then drives the challenge through the main queue, because
 * recording starts only once the authorisation answer has run there. Later tests plug the
 * challenge into a `LivenessChallengeSequence` to check that a step passes, fails and stops its
 * recording.
 */
#include "liveness/spoken_code_challenge.h"

#include <gtest/gtest.h>

#include "liveness/liveness_challenge_sequence.h"
#include "platform/audio/scripted_audio_input.h"
#include "platform/speech/scripted_speech_recognizer.h"
#include "tests/liveness/liveness_test_support.h"
#include "tests/support/main_loop.h"

namespace vorla {
namespace {

using platform::SpeechRecognizer;
using platform::SpeechRecognizerAuthorizationStatus;
using platform::transcriptionOfWords;

TEST(SpokenTextTest, JudgesTheTextFromTheLastSegmentOnExactly) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> segmentStarts;
    std::string spoken;
    bool matches;  // against "K7P2QX"
  };
  // Only each segment's start is used: the length of 1 is ignored. For example, "the code is
  // K7P2QX" with a last start of 12 yields the whole "K7P2QX". A start at or past the text's end,
  // or no segment at all, yields the empty string. The comparison keeps case and blanks.
  const Case cases[] = {
      {"one segment holding the code", "K7P2QX", {0}, "K7P2QX", true},
      {"the same characters in lower case", "k7p2qx", {0}, "k7p2qx", false},
      {"last segment holds the code's last two characters", "K7P2 QX", {0, 5}, "QX", false},
      {"code after other words", "the code is K7P2QX", {0, 4, 9, 12}, "K7P2QX", true},
      {"code read with blanks", "K7 P2 QX", {0, 3, 6}, "QX", false},
      {"a trailing blank", "K7P2QX ", {0}, "K7P2QX ", false},
      {"no segments", "K7P2QX", {}, "", false},
      {"segment starting at the end", "K7P2QX", {6}, "", false},
      {"segment starting past the end", "K7P2QX", {0, 40}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Transcription transcription{c.text, {}};
    for (size_t start : c.segmentStarts) transcription.segments.push_back({"", {start, 1}});
    EXPECT_EQ(spokenText(transcription), c.spoken);
    EXPECT_EQ(spokenCodeMatches(spokenText(transcription), std::string("K7P2QX")), c.matches);
  }
  // With no expected code, the empty text counts as a match and "K7P2QX" does not.
  EXPECT_TRUE(spokenCodeMatches("", std::nullopt));
  EXPECT_FALSE(spokenCodeMatches("K7P2QX", std::nullopt));
}

class SpokenCodeChallengeTest : public testing::MainLoopTest {
 protected:
  // The authorisation status is process-wide static state, so it is set for every test and put
  // back in TearDown; otherwise one test's status would leak into the next.
  void SetUp() override {
    MainLoopTest::SetUp();
    SpeechRecognizer::setAuthorizationStatus(SpeechRecognizerAuthorizationStatus::authorized);
  }
  void TearDown() override {
    SpeechRecognizer::setAuthorizationStatus(SpeechRecognizerAuthorizationStatus::notDetermined);
    MainLoopTest::TearDown();
  }

  // Each verdict is stored as the name followed by ":match" or ":mismatch", so tests can check
  // both which listening answered and how.
  SpokenCodeListener::Verdict record(const std::string& name) {
    return [this, name](bool matches) { verdicts.push_back(name + (matches ? ":match" : ":mismatch")); };
  }
  bool tapped() const { return engine->inputNode().hasTap(0); }
  // Idle means that no recording, running engine, tap on bus 0, request or recognition task is
  // left behind.
  void expectIdle() {
    EXPECT_FALSE(challenge->isRecording());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(tapped());
    EXPECT_FALSE(challenge->request());
    EXPECT_FALSE(challenge->recognitionTask());
  }

  std::shared_ptr<platform::ScriptedAudioInput> input = std::make_shared<platform::ScriptedAudioInput>();
  // Members are initialised in declaration order, so the engine is built on the input above it,
  // and the challenge is built on both the engine and the recogniser.
  std::shared_ptr<platform::AudioEngine> engine = std::make_shared<platform::AudioEngine>(input);
  std::shared_ptr<platform::ScriptedSpeechRecognizer> recognizer =
      std::make_shared<platform::ScriptedSpeechRecognizer>();
  std::shared_ptr<SpokenCodeChallenge> challenge = SpokenCodeChallenge::make(engine, recognizer);
  std::vector<std::string> verdicts;
};

TEST_F(SpokenCodeChallengeTest, RecordsThroughTheTapAndJudgesTheFirstTranscription) {
  challenge->listen("K7P2QX", record("first"));
  // `listen` only asks for authorisation; the answer comes through the main queue, so nothing
  // records until the queue runs.
  EXPECT_FALSE(challenge->isRecording()) << "recording waits for the authorisation answer";
  mainQueue().runUntilIdle();
  ASSERT_TRUE(challenge->isRecording());
  EXPECT_TRUE(engine->isRunning());
  EXPECT_TRUE(tapped());
  auto task = recognizer->lastTask();
  ASSERT_TRUE(task);
  auto request = task->request();
  EXPECT_EQ(request, challenge->request());
  // Partial results must be reported, because the verdict is taken from the first transcription,
  // which need not be final.
  EXPECT_TRUE(request->shouldReportPartialResults());

  EXPECT_TRUE(input->push(input->silence(1024)));
  EXPECT_TRUE(input->push(input->silence(1024)));
  EXPECT_EQ(request->bufferCount(), 2u);

  // Once the verdict is given, the challenge tears everything down: the task is asked to finish
  // and the request's audio is ended.
  task->deliver(transcriptionOfWords("K7P2QX"));  // a partial result decides
  mainQueue().runUntilIdle();
  EXPECT_EQ(verdicts, std::vector<std::string>{"first:match"});
  expectIdle();
  EXPECT_TRUE(task->isFinishing());
  EXPECT_TRUE(request->isAudioEnded());

  task->deliver(transcriptionOfWords("K7P2QX", true));
  mainQueue().runUntilIdle();
  // A later final result for the same task must not produce a second verdict.
  EXPECT_EQ(verdicts.size(), 1u) << "the final result after the verdict judged again";
}

TEST_F(SpokenCodeChallengeTest, ADifferentTranscriptionIsAMismatch) {
  challenge->listen("K7P2QX", record("first"));
  mainQueue().runUntilIdle();
  recognizer->lastTask()->deliver(transcriptionOfWords("k7p2qx"));
  mainQueue().runUntilIdle();
  EXPECT_EQ(verdicts, std::vector<std::string>{"first:mismatch"});
  expectIdle();
}

TEST_F(SpokenCodeChallengeTest, WithoutAuthorisationNothingRecords) {
  // Every status other than authorized must leave the challenge idle and create no recognition
  // task.
  for (const auto status :
       {SpeechRecognizerAuthorizationStatus::notDetermined, SpeechRecognizerAuthorizationStatus::denied,
        SpeechRecognizerAuthorizationStatus::restricted}) {
    SCOPED_TRACE(static_cast<int>(status));
    SpeechRecognizer::setAuthorizationStatus(status);
    challenge->listen("K7P2QX", record("first"));
    mainQueue().runUntilIdle();
    expectIdle();
  }
  EXPECT_TRUE(recognizer->tasks().empty());
  EXPECT_TRUE(verdicts.empty());
}

TEST_F(SpokenCodeChallengeTest, FailedAudioStartLeavesNothingInstalled) {
  testing::ConsoleCapture console;
  // Making the input fail to start must print its reason, leave no tap or task behind, and still
  // let the next `listen` record.
  input->failStarts("microphone busy");
  challenge->listen("K7P2QX", record("first"));
  mainQueue().runUntilIdle();
  expectIdle();
  EXPECT_TRUE(recognizer->tasks().empty());
  EXPECT_NE(console.text().find("microphone busy"), std::string::npos);

  // A later listening can still record.
  input->failStarts(std::nullopt);
  challenge->listen("K7P2QX", record("second"));
  mainQueue().runUntilIdle();
  EXPECT_TRUE(challenge->isRecording());
}

TEST_F(SpokenCodeChallengeTest, WithoutAnAvailableRecogniserTheRecordingRunsUntilCancelled) {
  // With the recogniser unavailable, the microphone still records but no task is made. In that
  // case only `cancel` stops the recording.
  recognizer->setAvailable(false);
  challenge->listen("K7P2QX", record("first"));
  mainQueue().runUntilIdle();
  EXPECT_TRUE(challenge->isRecording());
  EXPECT_FALSE(challenge->recognitionTask());
  EXPECT_TRUE(recognizer->tasks().empty());
  challenge->cancel();
  expectIdle();

  // With no recogniser at all, dropping the last reference to the challenge must stop the engine
  // and remove the tap by itself.
  auto withoutRecognizer = SpokenCodeChallenge::make(engine, nullptr);
  withoutRecognizer->listen("K7P2QX", record("second"));
  mainQueue().runUntilIdle();
  EXPECT_FALSE(withoutRecognizer->recognitionTask());
  withoutRecognizer.reset();
  EXPECT_FALSE(engine->isRunning()) << "a dropped challenge left the microphone on";
  EXPECT_FALSE(tapped());
  EXPECT_TRUE(verdicts.empty());
}

TEST_F(SpokenCodeChallengeTest, RecognitionErrorIsPrintedAndTheRecordingGoesOn) {
  testing::ConsoleCapture console;
  challenge->listen("K7P2QX", record("first"));
  mainQueue().runUntilIdle();
  auto task = recognizer->lastTask();
  // A recognition error is only printed. The recording and the task go on, so a later
  // transcription is still judged.
  task->deliverError("no speech detected");
  mainQueue().runUntilIdle();
  EXPECT_TRUE(verdicts.empty());
  EXPECT_TRUE(challenge->isRecording());
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Speech recognition error: no speech detected"});
  task->deliver(transcriptionOfWords("K7P2QX"));
  mainQueue().runUntilIdle();
  EXPECT_EQ(verdicts, std::vector<std::string>{"first:match"});
}

TEST_F(SpokenCodeChallengeTest, ListeningAgainStopsThePreviousRecordingWithoutItsVerdict) {
  challenge->listen("AAAAAA", record("first"));
  mainQueue().runUntilIdle();
  auto firstTask = recognizer->lastTask();
  auto firstRequest = firstTask->request();
  // This result is queued on the main queue before the second `listen`. The first task is
  // cancelled synchronously by the next call, so the queued result must not yield a verdict.
  firstTask->deliver(transcriptionOfWords("AAAAAA"));  // on its way when the next listening starts

  challenge->listen("BBBBBB", record("second"));
  EXPECT_TRUE(firstTask->isCancelled());
  EXPECT_TRUE(firstRequest->isAudioEnded());
  EXPECT_FALSE(tapped());
  mainQueue().runUntilIdle();
  EXPECT_TRUE(verdicts.empty());

  auto secondTask = recognizer->lastTask();
  ASSERT_NE(secondTask, firstTask);
  EXPECT_NE(secondTask->request(), firstRequest);
  EXPECT_FALSE(secondTask->request()->isAudioEnded());
  input->push(input->silence(1024));
  EXPECT_EQ(secondTask->request()->bufferCount(), 1u);
  // The old request got no buffer, which shows the tap now feeds only the new request.
  EXPECT_EQ(firstRequest->bufferCount(), 0u);
  secondTask->deliver(transcriptionOfWords("BBBBBB"));
  mainQueue().runUntilIdle();
  EXPECT_EQ(verdicts, std::vector<std::string>{"second:match"});
}

TEST_F(SpokenCodeChallengeTest, CancellingStopsTheRecordingWithoutAVerdict) {
  challenge->listen("K7P2QX", record("first"));
  mainQueue().runUntilIdle();
  auto task = recognizer->lastTask();
  // The result is still queued when `cancel` runs, so no verdict may come from it.
  task->deliver(transcriptionOfWords("K7P2QX"));
  challenge->cancel();
  mainQueue().runUntilIdle();
  EXPECT_TRUE(verdicts.empty());
  EXPECT_TRUE(task->isCancelled());
  expectIdle();
}

TEST_F(SpokenCodeChallengeTest, AuthorisationAnswerAfterCancellingStartsNothing) {
  challenge->listen("K7P2QX", record("first"));
  // Cancelling before the authorisation answer has run must keep that answer from starting the
  // recording.
  challenge->cancel();
  mainQueue().runUntilIdle();
  expectIdle();
  EXPECT_TRUE(recognizer->tasks().empty());
}

// The challenge plugged into the sequence, as the liveness screen does.
class SpokenCodeStepTest : public SpokenCodeChallengeTest {
 protected:
  // The sequence is built with the fixture's challenge and a scripted random source, and its steps
  // are set up with the spoken-code option and true.
  void SetUp() override {
    SpokenCodeChallengeTest::SetUp();
    sequence = LivenessChallengeSequence::make(output, challenge, random);
    sequence->setupDetectionSteps(std::vector<DetectionOptions>{DetectionOptions::speechRecognition}, true);
  }
  void face(const std::vector<platform::Face>& faces) {
    // Each call passes the sequence's current frame ticket, so the detected faces count as the
    // latest frame.
    sequence->handleDetectedFaces(sequence->frameTicket(), platform::FaceDetectionResult::found(faces));
    mainQueue().runUntilIdle();
  }
  // The draws are queued before entering the step, because the step makes its code from them. The
  // first face must make the spoken-code step current; the second must start the recording.
  void enterSpokenCodeStep(std::vector<uint64_t> draws) {
    random->queue(std::move(draws));
    face({testing::makeFace()});
    ASSERT_EQ(sequence->currentStepEnum(), DetectionOptions::speechRecognition);
    face({testing::makeFace()});
    ASSERT_TRUE(challenge->isRecording());
  }

  testing::ConsoleCapture quiet;  // step lists printed by setup stay out of the test log
  std::shared_ptr<testing::RecordingChallengeOutput> output =
      std::make_shared<testing::RecordingChallengeOutput>();
  std::shared_ptr<testing::ScriptedRandomSource> random = std::make_shared<testing::ScriptedRandomSource>();
  std::shared_ptr<LivenessChallengeSequence> sequence;
};

TEST_F(SpokenCodeStepTest, ReadingTheShownCodePassesTheStep) {
  // These draws pick index 10, 33, 15, 28, 16 and 23 of the alphabet, which gives K, 7, P, 2, Q
  // and X.
  enterSpokenCodeStep({10, 33, 15, 28, 16, 23});
  EXPECT_EQ(output->requestText, "Read this number in a loud voice K7P2QX");
  input->push(input->silence(1024));
  recognizer->lastTask()->deliver(transcriptionOfWords("K7P2QX"));
  mainQueue().runUntilIdle();
  EXPECT_EQ(sequence->currentStepEnum(), DetectionOptions::smile);
  EXPECT_FALSE(engine->isRunning());
}

TEST_F(SpokenCodeStepTest, AWrongReadingStartsOverAndAStartOverStopsTheRecording) {
  enterSpokenCodeStep({10, 33, 15, 28, 16, 23});
  // "K7P2 QX" has its last segment at "QX", so the spoken text is "QX" and the reading is a
  // mismatch. The sequence starts over at step 0 with the report below.
  recognizer->lastTask()->deliver(transcriptionOfWords("K7P2 QX"));
  mainQueue().runUntilIdle();
  EXPECT_EQ(sequence->currentStep(), 0u);
  EXPECT_EQ(output->reports, std::vector<std::string>{"Please don't move during the Liveness check"});

  enterSpokenCodeStep({0, 0, 0, 0, 0, 0});
  auto task = recognizer->lastTask();
  // Losing the face cancels the task, so the challenge refuses a later result for it (`deliver`
  // returns false) and the step never passes.
  face({});  // the face leaves: the recording stops without a verdict
  EXPECT_FALSE(challenge->isRecording());
  EXPECT_TRUE(task->isCancelled());
  EXPECT_FALSE(task->deliver(transcriptionOfWords("AAAAAA")));
  mainQueue().runUntilIdle();
  EXPECT_EQ(sequence->currentStep(), 0u);

  enterSpokenCodeStep({1, 1, 1, 1, 1, 1});
  // Advancing 30 seconds lets the step's countdown run out. Its failure must also stop the
  // recording.
  mainQueue().advance(30);
  EXPECT_FALSE(challenge->isRecording()) << "the countdown's failure left the microphone on";
  EXPECT_TRUE(sequence->isErrorShown());
}

}  // namespace
}  // namespace vorla
