/*
 * Tests the building of the liveness step list, each step's fixed code and prompt, and
 * LivenessChallengeSequence driven on a test main loop. Frames go through a scripted face detector
 * whose callback hands the result, with the ticket taken when the frame was sent, to
 * handleDetectedFaces. Time moves only when the main queue is advanced, which fires the countdown
 * ticks. The list always begins with the face check and ends with the smile; each passed step adds
 * its code to completedSteps. A lost face, two faces, a timeout or a wrong spoken code sends the
 * sequence back to the first step with reports that depend on the cause.
 */
#include "liveness/liveness_challenge_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "liveness/liveness_check_delegate.h"
#include "platform/face/scripted_face_detector.h"
#include "tests/liveness/liveness_test_support.h"
#include "tests/support/main_loop.h"

namespace vorla {
namespace {

using platform::Face;
using platform::FaceDetectionResult;
using testing::kNaN;
using testing::makeFace;
using D = DetectionOptions;

// The start-over checks expect this text back in requestText; it lacks the word "frame" that the
// two-faces report carries.
const std::string kFirstPrompt = "Make sure there is only one Face in the camera";

// ---------------------------------------------------------------------------------------------
// Building the step list

TEST(DetectionStepsTest, BuildsTheStepListFromTheHostsKinds) {
  // host is the host's list, where nullopt means none given; sorted true keeps the host's order,
  // while false and nullopt both shuffle; draws feed the scripted random source and expectedBounds
  // is the upper limit each draw was asked for.
  struct Case {
    const char* name;
    std::optional<std::vector<D>> host;
    std::optional<bool> sorted;
    std::vector<uint64_t> draws;
    std::vector<D> expected;
    std::vector<uint64_t> expectedBounds;
  };
  const Case cases[] = {
      {"kept order moves the face check first and the smile last",
       std::vector<D>{D::smile, D::blink, D::singleFaceDetect},
       true,
       {},
       {D::singleFaceDetect, D::blink, D::smile},
       {}},
      {"kept order keeps the challenges in between",
       std::vector<D>{D::blink, D::smile, D::lookLeft},
       true,
       {},
       {D::singleFaceDetect, D::blink, D::lookLeft, D::smile},
       {}},
      {"empty list", std::vector<D>{}, true, {}, {D::singleFaceDetect, D::smile}, {}},
      {"empty list shuffled draws nothing",
       std::vector<D>{},
       std::nullopt,
       {},
       {D::singleFaceDetect, D::smile},
       {}},
      {"no list", std::nullopt, std::nullopt, {}, {D::singleFaceDetect, D::smile}, {}},
      {"one kind shuffled draws nothing",
       std::vector<D>{D::lookRight},
       false,
       {},
       {D::singleFaceDetect, D::lookRight, D::smile},
       {}},
      {"a kind given twice appears once",
       std::vector<D>{D::blink, D::lookLeft, D::blink},
       true,
       {},
       {D::singleFaceDetect, D::blink, D::lookLeft, D::smile},
       {}},
      {"face check and smile given twice",
       std::vector<D>{D::smile, D::singleFaceDetect, D::smile, D::singleFaceDetect},
       true,
       {},
       {D::singleFaceDetect, D::smile},
       {}},
      // p0 swaps with p0+3, p1 stays, p2 swaps with p2+1.
      {"forward Fisher-Yates draws",
       std::vector<D>{D::blink, D::lookLeft, D::lookRight, D::speechRecognition},
       std::nullopt,
       {3, 0, 1},
       {D::singleFaceDetect, D::speechRecognition, D::lookLeft, D::blink, D::lookRight, D::smile},
       {4, 3, 2}},
      {"false shuffles like no flag",
       std::vector<D>{D::blink, D::lookLeft, D::lookRight},
       false,
       {1, 1},
       {D::singleFaceDetect, D::lookLeft, D::lookRight, D::blink, D::smile},
       {3, 2}},
      {"shuffled before the face check and smile move",
       std::vector<D>{D::smile, D::blink, D::singleFaceDetect},
       std::nullopt,
       {2, 0},
       {D::singleFaceDetect, D::blink, D::smile},
       {3, 2}},
      {"duplicates drop before the shuffle",
       std::vector<D>{D::blink, D::blink, D::lookLeft},
       std::nullopt,
       {1},
       {D::singleFaceDetect, D::lookLeft, D::blink, D::smile},
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedRandomSource random(c.draws);
    EXPECT_EQ(buildDetectionSteps(c.host, c.sorted, random), c.expected);
    // The recorded bounds show how many draws were made and over how many kinds. The forward
    // Fisher-Yates case with four kinds asks below 4, 3 and 2: draw 3 swaps positions 0 and 3,
    // draw 0 leaves position 1, draw 1 swaps positions 2 and 3. A single kind asks for nothing. In
    // the duplicates case the single bound of 2 shows that the second blink was gone before the
    // shuffle.
    EXPECT_EQ(random.bounds, c.expectedBounds);
  }
}

TEST(DetectionStepsTest, StepCodesAndPromptsAreFixed) {
  struct Case {
    D kind;
    int code;
    std::string prompt;
  };
  const Case cases[] = {
      {D::blink, 2, "Blink \xF0\x9F\x91\x80"},
      {D::lookRight, 4, "Look right \xE2\x9E\xA1\xEF\xB8\x8F"},
      {D::lookLeft, 3, "Look left \xE2\xAC\x85\xEF\xB8\x8F"},
      {D::singleFaceDetect, 1, "Make sure there is only one Face in the camera"},
      {D::smile, 5, "Smile \xF0\x9F\x98\x8A"},
      {D::speechRecognition, 6, "Read this number in a loud voice AB12CD"},
  };
  // Only the spoken-code prompt takes the code, which is appended after its fixed text.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toString(c.kind)));
    EXPECT_EQ(stepCode(c.kind), c.code);
    EXPECT_EQ(stepPrompt(c.kind, "AB12CD"), c.prompt);
  }
}

// ---------------------------------------------------------------------------------------------
// The running sequence

class ChallengeSequenceTest : public testing::MainLoopTest {
 protected:
  // Each call builds a new sequence over the fixture's shared output, listener and random source,
  // so every case in a loop starts at step 0. sorted defaults to true, so the host's order holds
  // unless a test asks otherwise.
  void start(std::optional<std::vector<D>> options, std::optional<bool> sorted = true) {
    sequence = LivenessChallengeSequence::make(output, listener, random);
    sequence->setupDetectionSteps(options, sorted);
  }

  // Hands one frame to the detector, as the camera feed does, without answering it yet.
  void sendFrame() {
    // The ticket is read when the frame is sent, not when it is answered, so an answer arriving
    // after a start-over carries the earlier ticket. The weak pointer lets an answer arrive after
    // the sequence is dropped without keeping it alive.
    detector->process(
        platform::Image::filled(4, 4, {}),
        [weak = std::weak_ptr(sequence), ticket = sequence->frameTicket()](const FaceDetectionResult& r) {
          if (auto s = weak.lock()) s->handleDetectedFaces(ticket, r);
        });
  }
  void frame(FaceDetectionResult result) {
    detector->script(std::move(result));
    sendFrame();
    // Running until idle delivers the scripted answer and whatever it schedules on the main queue
    // before the helper returns, without moving time.
    mainQueue().runUntilIdle();
  }
  void face(const Face& f) { frame(FaceDetectionResult::found({f})); }
  void noFace() { frame(FaceDetectionResult::found({})); }
  void twoFaces() { frame(FaceDetectionResult::found({makeFace(), makeFace()})); }

  // Passes the current step with frames (and a matching verdict for the spoken code).
  void passCurrentStep() {
    ASSERT_TRUE(sequence->currentStepEnum());
    // The arguments of makeFace are read here as left eye, right eye, smile and yaw, as the
    // threshold cases show. A blink needs two closed-eye frames, a yaw of 40 or -40 clears the
    // 35-degree limits, and a smile of 0.95 clears 0.80. For the spoken code, the first face of
    // the step starts listening, and the verdict true then passes it.
    switch (*sequence->currentStepEnum()) {
      case D::singleFaceDetect:
        face(makeFace());
        break;
      case D::blink:
        face(makeFace(0.1, 0.1));
        face(makeFace(0.1, 0.1));
        break;
      case D::lookLeft:
        face(makeFace(0.9, 0.9, 0.1, 40));
        break;
      case D::lookRight:
        face(makeFace(0.9, 0.9, 0.1, -40));
        break;
      case D::smile:
        face(makeFace(0.9, 0.9, 0.95));
        break;
      case D::speechRecognition:
        face(makeFace());
        ASSERT_FALSE(listener->verdicts.empty());
        listener->verdicts.back()(true);
        break;
    }
  }
  // Tells whether a step's code is among the codes held so far.
  bool holds(int code) const {
    const auto& codes = sequence->completedSteps();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  // The state that every start-over must reach: step 0, the face check, no codes held, the first
  // prompt, an empty step counter and a stopped countdown.
  void expectBackAtFirstStep() {
    EXPECT_EQ(sequence->currentStep(), 0u);
    EXPECT_EQ(sequence->currentStepEnum(), D::singleFaceDetect);
    EXPECT_TRUE(sequence->completedSteps().empty());
    EXPECT_EQ(output->requestText, kFirstPrompt);
    EXPECT_EQ(output->stepNumberText, "");
    EXPECT_FALSE(sequence->isTimerRunning());
  }

  testing::ConsoleCapture quiet;  // step lists printed by setup stay out of the test log
  std::shared_ptr<testing::RecordingChallengeOutput> output =
      std::make_shared<testing::RecordingChallengeOutput>();
  std::shared_ptr<testing::ManualSpokenCodeListener> listener =
      std::make_shared<testing::ManualSpokenCodeListener>();
  std::shared_ptr<testing::ScriptedRandomSource> random = std::make_shared<testing::ScriptedRandomSource>();
  std::shared_ptr<platform::ScriptedFaceDetector> detector =
      std::make_shared<platform::ScriptedFaceDetector>();
  std::shared_ptr<LivenessChallengeSequence> sequence;
};

TEST_F(ChallengeSequenceTest, SetupPrintsTheListAndShowsTheFirstPromptWithoutCountdown) {
  testing::ConsoleCapture console;
  // A sequence that was never set up wants no frames.
  EXPECT_FALSE(LivenessChallengeSequence::make(output)->wantsFrames());
  start(std::vector<D>{D::blink});
  EXPECT_EQ(console.lines(), std::vector<std::string>{"[singleFaceDetect, blink, smile]"});
  EXPECT_EQ(output->requestText, kFirstPrompt);
  EXPECT_EQ(sequence->currentStepEnum(), D::singleFaceDetect);
  EXPECT_TRUE(sequence->wantsFrames());
  EXPECT_FALSE(sequence->isTimerRunning());
  // The face check has no countdown: 30 seconds pass without a report or a timer text.
  mainQueue().advance(30);
  EXPECT_TRUE(output->reports.empty());
  EXPECT_EQ(output->timerText, "");
}

TEST_F(ChallengeSequenceTest, JudgesFacesAgainstStrictThresholds) {
  struct Case {
    const char* name;
    D kind;
    Face face;
    bool passes;
  };
  // Every limit is strict. Yaw must lie above 35 for left and below -35 for right, the smile above
  // 0.80, and either eye below 0.40. A NaN fails every comparison, so it never passes.
  const Case cases[] = {
      {"yaw 35.0 is not a look left", D::lookLeft, makeFace(0.9, 0.9, 0.1, 35.0), false},
      {"yaw 35.1 looks left", D::lookLeft, makeFace(0.9, 0.9, 0.1, 35.1), true},
      {"yaw -35.1 is not a look left", D::lookLeft, makeFace(0.9, 0.9, 0.1, -35.1), false},
      {"NaN yaw is not a look left", D::lookLeft, makeFace(0.9, 0.9, 0.1, kNaN), false},
      {"yaw -35.0 is not a look right", D::lookRight, makeFace(0.9, 0.9, 0.1, -35.0), false},
      {"yaw -35.1 looks right", D::lookRight, makeFace(0.9, 0.9, 0.1, -35.1), true},
      {"yaw 35.1 is not a look right", D::lookRight, makeFace(0.9, 0.9, 0.1, 35.1), false},
      {"NaN yaw is not a look right", D::lookRight, makeFace(0.9, 0.9, 0.1, kNaN), false},
      {"smile 0.80 is not a smile", D::smile, makeFace(0.9, 0.9, 0.80), false},
      {"smile 0.81 smiles", D::smile, makeFace(0.9, 0.9, 0.81), true},
      {"NaN smile is not a smile", D::smile, makeFace(0.9, 0.9, kNaN), false},
      {"eyes at 0.40 are open", D::blink, makeFace(0.40, 0.40), false},
      {"left eye at 0.39 blinks", D::blink, makeFace(0.39, 0.9), true},
      {"right eye at 0.39 blinks", D::blink, makeFace(0.9, 0.39), true},
      {"NaN eyes are not closed", D::blink, makeFace(kNaN, kNaN), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(std::vector<D>{c.kind});
    face(makeFace());
    // The one face before this passes the face check, so the case's kind is current.
    ASSERT_EQ(sequence->currentStepEnum(), c.kind);
    // A blink needs a second closed-eyes frame: arm it first so the case's frame decides.
    if (c.kind == D::blink) face(makeFace(0.1, 0.1));
    ASSERT_FALSE(holds(stepCode(c.kind)));
    face(c.face);
    EXPECT_EQ(holds(stepCode(c.kind)), c.passes);
    // A passed challenge moves a one-challenge list on to the smile. A passed smile ends the
    // sequence, while the current kind still reads smile.
    EXPECT_EQ(sequence->currentStepEnum(), c.passes && c.kind != D::smile ? D::smile : c.kind);
  }
}

TEST_F(ChallengeSequenceTest, BlinkPassesOnTheSecondClosedEyesFrameNotNecessarilyConsecutive) {
  start(std::vector<D>{D::blink});
  face(makeFace());
  // The left eye alone at 0.39 arms the blink; the open frame at 0.41 that follows leaves it
  // armed, and a second closed eye, here the right at 0.2, passes it with code 2.
  face(makeFace(0.39, 0.9));
  EXPECT_TRUE(sequence->initialEyeDetect());
  face(makeFace(0.41, 0.41));
  EXPECT_EQ(sequence->currentStepEnum(), D::blink);
  face(makeFace(0.9, 0.2));
  EXPECT_EQ(sequence->currentStepEnum(), D::smile);
  EXPECT_TRUE(holds(2));
}

TEST_F(ChallengeSequenceTest, OneClosedEyesFrameAfterARestartDoesNotPassTheBlink) {
  start(std::vector<D>{D::lookLeft, D::blink});
  face(makeFace());
  passCurrentStep();  // look left
  face(makeFace(0.1, 0.1));
  ASSERT_TRUE(sequence->initialEyeDetect());  // armed, then the face leaves
  // The start-over must clear the armed blink, so the blink later needs two new closed-eye frames.
  noFace();
  expectBackAtFirstStep();

  face(makeFace());
  passCurrentStep();
  ASSERT_EQ(sequence->currentStepEnum(), D::blink);
  face(makeFace(0.1, 0.1));
  EXPECT_EQ(sequence->currentStepEnum(), D::blink);
  face(makeFace(0.1, 0.1));
  EXPECT_EQ(sequence->currentStepEnum(), D::smile);
}

TEST_F(ChallengeSequenceTest, RunsEveryKindToOnePhotoRequest) {
  random->queue({0, 1, 2, 3, 4, 5});  // the spoken code "ABCDEF"
  start(std::vector<D>{D::blink, D::lookLeft, D::lookRight, D::speechRecognition}, true);
  ASSERT_EQ(sequence->detectionOptions(), (std::vector<D>{D::singleFaceDetect, D::blink, D::lookLeft,
                                                          D::lookRight, D::speechRecognition, D::smile}));
  struct Expected {
    D kind;
    std::string counter;
    std::string prompt;
    std::string timer;
  };
  // The counter counts only the challenges, smile included, so five steps read 1/5 to 5/5, with
  // the face check left out. The countdown starts at 10 seconds, or 30 for the spoken code.
  const Expected steps[] = {
      {D::blink, "Step 1/5", "Blink \xF0\x9F\x91\x80", "10"},
      {D::lookLeft, "Step 2/5", "Look left \xE2\xAC\x85\xEF\xB8\x8F", "10"},
      {D::lookRight, "Step 3/5", "Look right \xE2\x9E\xA1\xEF\xB8\x8F", "10"},
      {D::speechRecognition, "Step 4/5", "Read this number in a loud voice ABCDEF", "30"},
      {D::smile, "Step 5/5", "Smile \xF0\x9F\x98\x8A", "10"},
  };
  face(makeFace());
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(toString(step.kind)));
    ASSERT_EQ(sequence->currentStepEnum(), step.kind);
    EXPECT_EQ(output->stepNumberText, step.counter);
    EXPECT_EQ(output->stepNumberHidden, false);
    EXPECT_EQ(output->requestText, step.prompt);
    EXPECT_EQ(output->timerText, step.timer);
    // Three seconds after each step starts, the timer reads its start minus 3, which shows that
    // every step restarts the countdown.
    mainQueue().advance(3);
    EXPECT_EQ(output->timerText, std::to_string(std::stoi(step.timer) - 3));
    passCurrentStep();
  }
  EXPECT_EQ(listener->codes, std::vector<std::string>{"ABCDEF"});
  // Codes are held in the order the steps passed, so the spoken code's 6 comes before the smile's
  // 5.
  EXPECT_EQ(sequence->completedSteps(), (std::vector<int>{1, 2, 3, 4, 6, 5}));
  EXPECT_EQ(output->requestText, "Liveness check completed successfully");
  EXPECT_EQ(output->stepNumberHidden, true);
  EXPECT_EQ(output->stepNumberText, "");
  EXPECT_EQ(output->timerHidden, true);
  EXPECT_TRUE(sequence->needToTakePhoto());
  EXPECT_FALSE(sequence->wantsFrames());
  // Six is one past the last index of the six steps.
  EXPECT_EQ(sequence->currentStep(), 6u);
  EXPECT_EQ(output->photoRequests, 1);

  // Nothing moves a finished sequence: no countdown, no late frames, no further advance.
  sequence->nextStep();
  twoFaces();
  noFace();
  mainQueue().advance(60);
  EXPECT_EQ(output->photoRequests, 1);
  EXPECT_TRUE(output->reports.empty());
  EXPECT_TRUE(output->errorMessages.empty());
  EXPECT_EQ(output->requestText, "Liveness check completed successfully");
  EXPECT_EQ(sequence->completedSteps().size(), 6u);
}

TEST_F(ChallengeSequenceTest, EmptyHostListHasOneChallengeCountedAsStepOneOfOne) {
  // With no challenges from the host, the smile alone is counted, so it reads as step 1 of 1.
  start(std::vector<D>{});
  face(makeFace());
  EXPECT_EQ(output->stepNumberText, "Step 1/1");
  EXPECT_EQ(output->requestText, "Smile \xF0\x9F\x98\x8A");
  passCurrentStep();
  EXPECT_EQ(output->photoRequests, 1);
}

TEST_F(ChallengeSequenceTest, StartsOverWithTheReportsOfItsCause) {
  enum class Cause { noFace, twoFaces, timeout, wrongCode };
  const std::string oneFace = "Make sure there is only one Face in the camera frame";
  const std::string timeEnded = "Time ended, please perform the required action before the time ends";
  const std::string dontMove = "Please don't move during the Liveness check";
  struct Case {
    const char* name;
    std::vector<D> kinds;
    int stepsPassed;
    Cause cause;
    std::vector<std::string> reports;
    bool panel;
  };
  // A lost face reports dontMove only once two codes are held. Two faces and a timeout each report
  // twice and open a panel. A wrong code reports dontMove with no panel, even with only the face
  // check held. Each timeout case first passes the face check, which has no countdown.
  const Case cases[] = {
      {"no face in the first step", {D::blink}, 0, Cause::noFace, {}, false},
      {"no face holding one code", {D::blink}, 1, Cause::noFace, {}, false},
      {"no face holding two codes", {D::blink, D::lookLeft}, 2, Cause::noFace, {dontMove}, false},
      {"two faces in the first step", {D::blink}, 0, Cause::twoFaces, {oneFace, oneFace}, true},
      {"two faces holding one code", {D::blink}, 1, Cause::twoFaces, {oneFace, oneFace}, true},
      {"two faces holding two codes", {D::blink, D::lookLeft}, 2, Cause::twoFaces, {oneFace, oneFace}, true},
      {"time out holding one code", {D::blink}, 1, Cause::timeout, {timeEnded, timeEnded}, true},
      {"time out holding two codes",
       {D::blink, D::lookLeft},
       2,
       Cause::timeout,
       {timeEnded, timeEnded},
       true},
      {"wrong code as the first challenge", {D::speechRecognition}, 1, Cause::wrongCode, {dontMove}, false},
      {"wrong code as the second challenge",
       {D::blink, D::speechRecognition},
       2,
       Cause::wrongCode,
       {dontMove},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new output per case keeps earlier cases' reports out of the comparison.
    output = std::make_shared<testing::RecordingChallengeOutput>();
    start(c.kinds);
    for (int i = 0; i < c.stepsPassed; ++i) passCurrentStep();
    switch (c.cause) {
      case Cause::noFace:
        noFace();
        break;
      case Cause::twoFaces:
        twoFaces();
        break;
      case Cause::timeout:
        mainQueue().advance(10);
        break;
      case Cause::wrongCode:
        face(makeFace());
        ASSERT_FALSE(listener->verdicts.empty());
        listener->verdicts.back()(false);
        break;
    }
    EXPECT_EQ(output->reports, c.reports);
    EXPECT_EQ(output->errorMessages,
              c.panel ? std::vector<std::string>{c.reports.front()} : std::vector<std::string>{});
    EXPECT_EQ(sequence->isErrorShown(), c.panel);
    expectBackAtFirstStep();
    // Fifteen seconds run past any 10-second countdown, so a countdown left running would add
    // reports here.
    mainQueue().advance(15);
    EXPECT_EQ(output->reports.size(), c.reports.size()) << "a stopped countdown reported again";

    // The next face passes the first step again once any panel is gone.
    sequence->errorDismissed();
    face(makeFace());
    // Step 1 means the face check passed again.
    EXPECT_EQ(sequence->currentStep(), 1u);
  }
}

TEST_F(ChallengeSequenceTest, OutputsComeInTheirOrder) {
  const std::string first = "request:" + kFirstPrompt;
  const std::string oneFace = "Make sure there is only one Face in the camera frame";
  const std::string timeEnded = "Time ended, please perform the required action before the time ends";
  const std::string dontMove = "Please don't move during the Liveness check";
  enum class Action { pass, twoFaces, lastTick, noFace };
  struct Case {
    const char* name;
    int stepsPassed;  // of [face check, blink, look left, smile]
    Action action;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"advancing",
       1,
       Action::pass,
       {"step shown", "step:Step 2/3", "request:Look left \xE2\xAC\x85\xEF\xB8\x8F", "timer:10"}},
      {"completing",
       3,
       Action::pass,
       {"step hidden", "step:", "timer hidden", "request:Liveness check completed successfully", "photo"}},
      {"two faces",
       1,
       Action::twoFaces,
       {"report:" + oneFace, first, "report:" + oneFace, "error:" + oneFace, "step:"}},
      {"countdown at zero",
       1,
       Action::lastTick,
       {"timer:0", "report:" + timeEnded, first, "report:" + timeEnded, "error:" + timeEnded, "step:"}},
      {"no face after two passed steps", 2, Action::noFace, {first, "report:" + dontMove, "step:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    output = std::make_shared<testing::RecordingChallengeOutput>();
    start(std::vector<D>{D::blink, D::lookLeft});
    for (int i = 0; i < c.stepsPassed; ++i) passCurrentStep();
    // Nine seconds pass before the events are cleared, so only the last tick's events are
    // compared.
    if (c.action == Action::lastTick) mainQueue().advance(9);
    output->events.clear();
    switch (c.action) {
      case Action::pass:
        passCurrentStep();
        break;
      case Action::twoFaces:
        twoFaces();
        break;
      case Action::lastTick:
        mainQueue().advance(1);
        break;
      case Action::noFace:
        noFace();
        break;
    }
    // For two faces and a timeout, one report comes before the first prompt is restored and one
    // after it, then the error panel, then the cleared counter.
    EXPECT_EQ(output->events, c.events);
  }
}

TEST_F(ChallengeSequenceTest, CountdownTicksOnceASecondAndFailsAtTenSeconds) {
  start(std::vector<D>{D::blink});
  face(makeFace());
  EXPECT_EQ(output->timerText, "10");
  for (int second = 1; second <= 9; ++second) {
    mainQueue().advance(1);
    EXPECT_EQ(output->timerText, std::to_string(10 - second));
    EXPECT_EQ(sequence->remainingTime(), 10 - second);
  }
  // Nothing fails at 9.999 seconds; the failure comes at exactly 10.
  mainQueue().advance(0.999);
  EXPECT_TRUE(output->reports.empty());
  mainQueue().advance(0.001);
  EXPECT_EQ(output->timerText, "0");
  EXPECT_EQ(output->reports.size(), 2u);
  EXPECT_EQ(output->errorMessages.size(), 1u);
}

TEST_F(ChallengeSequenceTest, PassingAStepSilencesTheOldCountdown) {
  start(std::vector<D>{D::blink, D::lookLeft});
  face(makeFace());
  // At 9.5 seconds the last tick showed 1.
  mainQueue().advance(9.5);
  EXPECT_EQ(output->timerText, "1");
  passCurrentStep();  // blink, at 9.5 s
  EXPECT_EQ(output->timerText, "10");
  // The new countdown runs from the pass at 9.5 seconds: it still reads 10 at 10.0, reads 9 at
  // 10.5, and fails at 19.5 after nine more seconds.
  mainQueue().advance(0.5);  // the old countdown would have ended here
  EXPECT_EQ(output->timerText, "10");
  EXPECT_TRUE(output->reports.empty());
  mainQueue().advance(0.5);
  EXPECT_EQ(output->timerText, "9");
  mainQueue().advance(9);
  EXPECT_EQ(output->reports.size(), 2u);
}

TEST_F(ChallengeSequenceTest, SpokenCodeStepListensOnceWithTheCodeItShows) {
  // Twelve draws, six for each code: the first entry of the step uses the first six, and the
  // re-entry below uses the rest.
  random->queue({0, 0, 0, 0, 0, 35, 1, 1, 1, 1, 1, 26});
  start(std::vector<D>{D::speechRecognition});
  face(makeFace());
  EXPECT_EQ(sequence->randomStr(), "AAAAA9");
  EXPECT_EQ(output->requestText, "Read this number in a loud voice AAAAA9");
  EXPECT_EQ(output->timerText, "30");
  EXPECT_TRUE(listener->codes.empty()) << "listening starts with the first face of the step";
  face(makeFace());
  // The third face finds listening already started and does not start it again, so one code is
  // recorded.
  face(makeFace());
  EXPECT_EQ(listener->codes, std::vector<std::string>{"AAAAA9"});
  EXPECT_EQ(sequence->completedSteps(), (std::vector<int>{1, 6}));

  // Entering the step again draws a new code, and that is the one listened for.
  listener->verdicts.back()(false);
  // After the wrong verdict the sequence is back at the face check, so this face passes it and
  // enters the spoken-code step again with a new code.
  face(makeFace());
  EXPECT_EQ(output->requestText, "Read this number in a loud voice BBBBB0");
  face(makeFace());
  EXPECT_EQ(listener->codes.back(), "BBBBB0");

  // Without a verdict the step ends by its 30-second countdown.
  ASSERT_EQ(output->reports, std::vector<std::string>{"Please don't move during the Liveness check"});
  // The 30-second countdown began when the step was entered again; at 29 seconds nothing is added,
  // and at 30 the timeout's two reports come.
  mainQueue().advance(29);
  EXPECT_EQ(output->reports.size(), 1u);
  mainQueue().advance(1);
  EXPECT_EQ(output->reports.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Races between answers and the sequence

TEST_F(ChallengeSequenceTest, AnswersWhileTheErrorPanelShowsChangeNothing) {
  // While the panel from two faces is up, later frames and a direct evaluate add no reports or
  // panels, and the sequence stays at its first step until errorDismissed.
  start(std::vector<D>{D::blink});
  face(makeFace());
  twoFaces();
  ASSERT_TRUE(sequence->isErrorShown());
  const auto reports = output->reports;
  face(makeFace());
  twoFaces();
  noFace();
  sequence->evaluate(makeFace());
  EXPECT_EQ(output->reports, reports);
  EXPECT_EQ(output->errorMessages.size(), 1u);
  expectBackAtFirstStep();

  sequence->errorDismissed();
  face(makeFace());
  EXPECT_EQ(sequence->currentStepEnum(), D::blink);
}

TEST_F(ChallengeSequenceTest, LateAnswerOfAnEarlierAttemptIsIgnored) {
  start(std::vector<D>{D::blink, D::lookLeft});
  face(makeFace());
  // Both frames carry the ticket of the attempt in which the face check had passed.
  sendFrame();  // both still with the detector when the face leaves
  sendFrame();
  ASSERT_TRUE(detector->answerNext(FaceDetectionResult::found({})));
  mainQueue().runUntilIdle();
  expectBackAtFirstStep();
  ASSERT_TRUE(detector->answerNext(FaceDetectionResult::found({makeFace(), makeFace()})));
  mainQueue().runUntilIdle();
  // The second answer still holds the earlier ticket, so its two faces are dropped: no reports and
  // no panel.
  EXPECT_TRUE(output->reports.empty());
  EXPECT_FALSE(sequence->isErrorShown());
  expectBackAtFirstStep();
}

TEST_F(ChallengeSequenceTest, FramesOnTheirWayStillCountWhenTheFirstStepStartsOverWithNothingPassed) {
  // With nothing passed, a start-over keeps the ticket valid, so the frame sent before the lost
  // face still passes the face check when it is answered afterwards.
  start(std::vector<D>{D::blink});
  sendFrame();
  noFace();
  ASSERT_TRUE(detector->answerNext(FaceDetectionResult::found({makeFace()})));
  mainQueue().runUntilIdle();
  EXPECT_EQ(sequence->currentStepEnum(), D::blink);
}

TEST_F(ChallengeSequenceTest, DetectorErrorsAreIgnored) {
  start(std::vector<D>{D::blink});
  // A failed result changes nothing. A result with no list at all acts like an empty one, with one
  // code held here, so it starts over without a report.
  face(makeFace());
  frame(FaceDetectionResult::failed("busy"));
  frame(FaceDetectionResult::nothing());  // no list at all starts over like an empty one
  EXPECT_TRUE(output->reports.empty());
  expectBackAtFirstStep();
  frame(FaceDetectionResult::failed("busy"));
  EXPECT_EQ(sequence->currentStep(), 0u);
}

TEST_F(ChallengeSequenceTest, SpokenCodeVerdictCountsOnlyInItsOwnAttemptAndStep) {
  start(std::vector<D>{D::speechRecognition, D::blink});
  face(makeFace());
  // The second face of the step starts listening and gives the only verdict so far.
  face(makeFace());
  ASSERT_EQ(listener->verdicts.size(), 1u);
  const auto firstVerdict = listener->verdicts.back();
  const int cancelsBefore = listener->cancels;
  noFace();  // start over: the recording stops without a verdict
  EXPECT_GT(listener->cancels, cancelsBefore);
  face(makeFace());
  ASSERT_EQ(sequence->currentStepEnum(), D::speechRecognition);
  // The verdict belongs to the abandoned attempt, so true does not pass the step that was entered
  // again.
  firstVerdict(true);
  EXPECT_EQ(sequence->currentStepEnum(), D::speechRecognition) << "a verdict of the abandoned attempt passed";

  face(makeFace());
  ASSERT_EQ(listener->verdicts.size(), 2u);
  const auto secondVerdict = listener->verdicts.back();
  secondVerdict(true);
  ASSERT_EQ(sequence->currentStepEnum(), D::blink);
  // The verdict has already passed its step; false afterwards must not start over.
  secondVerdict(false);  // once the step is over the verdict means nothing
  EXPECT_EQ(sequence->currentStepEnum(), D::blink);
  EXPECT_EQ(output->reports.size(), 1u);  // only the start-over's
}

TEST_F(ChallengeSequenceTest, SpokenCodeVerdictBehindTheErrorPanelChangesNothing) {
  start(std::vector<D>{D::speechRecognition});
  face(makeFace());
  face(makeFace());
  const auto verdict = listener->verdicts.back();
  const int cancelsBefore = listener->cancels;
  // Two faces while listening cancel the recording and open the panel; the verdict that follows
  // leaves step 0 and the single panel as they are.
  twoFaces();
  EXPECT_GT(listener->cancels, cancelsBefore);
  verdict(true);
  EXPECT_EQ(sequence->currentStep(), 0u);
  EXPECT_EQ(output->errorMessages.size(), 1u);
}

TEST_F(ChallengeSequenceTest, ClosingStopsListeningAndTheCountdown) {
  start(std::vector<D>{D::speechRecognition});
  face(makeFace());
  face(makeFace());
  const auto verdict = listener->verdicts.back();
  const int cancelsBefore = listener->cancels;
  // After close, listening has been cancelled, and a later verdict, 60 seconds of time and two
  // faces add no report, panel or photo request.
  sequence->close();
  EXPECT_GT(listener->cancels, cancelsBefore);
  verdict(true);
  mainQueue().advance(60);
  twoFaces();
  EXPECT_TRUE(output->reports.empty());
  EXPECT_TRUE(output->errorMessages.empty());
  EXPECT_EQ(output->photoRequests, 0);
}

// The frame path reads the flags and the attempt on its own queue while the main thread moves the
// steps on; the first frame after the last step is the only one taken for the photo.
TEST_F(ChallengeSequenceTest, CameraQueueReadsTheFlagsWhileTheMainThreadRunsTheSteps) {
  start(std::vector<D>{D::blink, D::lookLeft});
  std::atomic<bool> photoTaken{false};
  std::atomic<bool> giveUp{false};
  std::atomic<int> inFlight{0};
  std::atomic<int> photoFrames{0};
  std::thread camera([&] {
    while (!photoTaken.load() && !giveUp.load()) {
      if (sequence->wantsFrames()) {
        // At most two frames wait with the detector at once. Each ticket is read on the camera
        // thread when its frame is sent, while the main thread may be moving the steps.
        if (inFlight.load() < 2) {
          ++inFlight;
          // One face that passes every step here: eyes closed, smiling, head turned left.
          detector->script(FaceDetectionResult::found({makeFace(0.1, 0.1, 0.95, 40)}));
          detector->process(platform::Image::filled(4, 4, {}),
                            [&inFlight, weak = std::weak_ptr(sequence),
                             ticket = sequence->frameTicket()](const FaceDetectionResult& r) {
                              --inFlight;
                              if (auto s = weak.lock()) s->handleDetectedFaces(ticket, r);
                            });
        }
      } else if (sequence->needToTakePhoto()) {
        ++photoFrames;
        photoTaken.store(true);
        // The empty task gives the waiting main loop something to run, so it checks photoTaken
        // again.
        platform::DispatchQueue::main().async([] {});  // wakes the main loop
      }
      std::this_thread::yield();
    }
  });
  runUntil([&] { return photoTaken.load(); });
  giveUp.store(true);
  camera.join();
  // Answers still queued when the camera thread stops are delivered before the counts are read.
  mainQueue().runUntilIdle();
  EXPECT_EQ(photoFrames.load(), 1);
  EXPECT_EQ(output->photoRequests, 1);
  // One face passes every step: eyes at 0.1 twice for the blink, yaw 40 above 35, smile 0.95 above
  // 0.80.
  EXPECT_EQ(sequence->completedSteps(), (std::vector<int>{1, 2, 3, 5}));
  EXPECT_TRUE(output->reports.empty());
}

TEST_F(ChallengeSequenceTest, NothingHappensOnceTheScreenIsGone) {
  start(std::vector<D>{D::blink});
  face(makeFace());
  sendFrame();
  // After the fixture resets its output pointer, the countdown and the two faces answered below
  // neither fail the blink step nor leave the countdown running.
  output.reset();
  mainQueue().advance(20);
  EXPECT_TRUE(detector->answerNext(FaceDetectionResult::found({makeFace(), makeFace()})));
  mainQueue().runUntilIdle();
  EXPECT_EQ(sequence->currentStepEnum(), D::blink);
  EXPECT_FALSE(sequence->isTimerRunning());
}

TEST_F(ChallengeSequenceTest, DroppingTheSequenceStopsItsCountdown) {
  start(std::vector<D>{D::blink});
  face(makeFace());
  std::weak_ptr<LivenessChallengeSequence> weak = sequence;
  sequence.reset();
  // Nothing else holds the sequence, so the countdown does not keep it alive; the 20 seconds pass
  // without reports, and runUntilIdle finds zero to run.
  EXPECT_TRUE(weak.expired());
  mainQueue().advance(20);
  EXPECT_TRUE(output->reports.empty());
  EXPECT_EQ(mainQueue().runUntilIdle(), 0u);
}

}  // namespace
}  // namespace vorla
