/*
 * Checks how face detectors are made and how they answer. FaceDetector::faceDetector builds a
 * detector through a provider set with the static setProvider; with none set, it returns one whose
 * answers are errors. Answers to process() arrive later through the main queue, which each test
 * drives with mainQueue().runUntilIdle() or runUntil(). ScriptedFaceDetector answers images from
 * results queued with script() and holds the rest until answerNext() is called. The provider is
 * shared state, so the fixture clears it after every test.
 */
#include "platform/face/face_detector.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/face/scripted_face_detector.h"
#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

class FaceDetectorTest : public testing::MainLoopTest {
 protected:
  void TearDown() override {
    // A test's provider can capture that test's locals by reference, as the one filling `asked`
    // does. Clearing it keeps a later test from calling into a finished frame.
    FaceDetector::setProvider(nullptr);
    MainLoopTest::TearDown();
  }
  // The pixels are never inspected by these tests. Only the fact that an image was passed matters.
  static Image anyImage() { return Image::filled(8, 8, {}); }
};

TEST_F(FaceDetectorTest, WithoutAProviderEveryImageAnswersAnErrorOnTheMainQueue) {
  FaceDetectorOptions options;
  options.performanceMode = FaceDetectorPerformanceMode::accurate;
  auto detector = FaceDetector::faceDetector(options);
  ASSERT_TRUE(detector);
  EXPECT_EQ(detector->options(), options);
  std::optional<FaceDetectionResult> answer;
  detector->process(anyImage(), [&](const FaceDetectionResult& r) {
    EXPECT_TRUE(DispatchQueue::isMainThread());
    answer = r;
  });
  EXPECT_FALSE(answer) << "answers come later, never from inside process()";
  mainQueue().runUntilIdle();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->error);
  EXPECT_FALSE(answer->faces);
}

TEST_F(FaceDetectorTest, InstalledProviderMakesTheDetectorsForTheGivenOptions) {
  std::vector<FaceDetectorOptions> asked;
  FaceDetector::setProvider([&](const FaceDetectorOptions& options) {
    asked.push_back(options);
    return std::make_shared<ScriptedFaceDetector>(options);
  });
  FaceDetectorOptions options{FaceDetectorPerformanceMode::accurate, FaceDetectorLandmarkMode::all,
                              FaceDetectorClassificationMode::all, 0.1};
  auto detector = FaceDetector::faceDetector(options);
  // The cast succeeds only if the provider's object is handed back as it is, not wrapped.
  EXPECT_NE(dynamic_cast<ScriptedFaceDetector*>(detector.get()), nullptr);
  EXPECT_EQ(asked, std::vector<FaceDetectorOptions>{options});
}

TEST_F(FaceDetectorTest, ScriptedDetectorAnswersInOrderScriptedOrByHand) {
  ScriptedFaceDetector detector;
  Face face;
  face.headEulerAngleY = 40;
  detector.script(FaceDetectionResult::found({face}));
  std::vector<std::string> answers;
  auto record = [&](const char* name) {
    return [&answers, name](const FaceDetectionResult& r) {
      std::string answer = name;
      // For found({face}) answered to "first", this builds "first:" and then appends the face
      // count, giving "first:1". An error gives "first:error", and a result with no faces gives
      // "first:none".
      answer += r.error ? ":error" : r.faces ? ":" : ":none";
      if (!r.error && r.faces) answer += std::to_string(r.faces->size());
      answers.push_back(answer);
    };
  };
  detector.process(anyImage(), record("first"));
  detector.process(anyImage(), record("second"));
  detector.process(anyImage(), record("third"));
  // Only the first image finds a scripted result. The other two wait for answerNext, yet all three
  // count as processed.
  EXPECT_EQ(detector.pendingCount(), 2u);
  EXPECT_EQ(detector.processedCount(), 3u);
  mainQueue().runUntilIdle();
  EXPECT_EQ(answers, std::vector<std::string>{"first:1"});
  // answerNext answers the oldest waiting image first, so "second" gets the failure and "third"
  // the empty result. Once none are left, it returns false.
  EXPECT_TRUE(detector.answerNext(FaceDetectionResult::failed("model busy")));
  EXPECT_TRUE(detector.answerNext(FaceDetectionResult::nothing()));
  EXPECT_FALSE(detector.answerNext(FaceDetectionResult::nothing()));
  mainQueue().runUntilIdle();
  EXPECT_EQ(answers, (std::vector<std::string>{"first:1", "second:error", "third:none"}));
}

TEST_F(FaceDetectorTest, ImagesMayComeFromAnotherQueue) {
  auto detector = std::make_shared<ScriptedFaceDetector>();
  // There is one scripted result per image, so every call is answered without answerNext.
  for (int i = 0; i < 20; ++i) detector->script(FaceDetectionResult::found({}));
  int answered = 0;
  std::thread camera([&] {
    for (int i = 0; i < 20; ++i)
      detector->process(anyImage(), [&](const FaceDetectionResult&) { ++answered; });
  });
  camera.join();
  // Callbacks run only when the main loop turns, so joining the camera thread is not enough.
  // runUntil drives the loop until all twenty have arrived.
  runUntil([&] { return answered == 20; });
  EXPECT_EQ(detector->processedImages().size(), 20u);
}

}  // namespace
}  // namespace vorla::platform
