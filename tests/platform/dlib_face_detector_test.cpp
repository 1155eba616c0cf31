/*
 * Runs the dlib face detector on real portraits from scikit-image and on generated ones. It checks
 * face counts, frames, eye and smile probabilities and head yaw. It also checks minimum face size,
 * image orientation, missing models, and following a face turned past the frontal detector.
 * process() answers asynchronously on the main queue, while detect() answers directly. A detector
 * carries a followed face from one image to the next, so some tests reuse one detector on purpose
 * and others make a fresh one. The free functions headYawDegrees and eyeOpenProbability are
 * checked against a projected model head and a table of values.
 */
#include "platform/face/dlib_face_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/image_cv.h"
#include "tests/support/face_portraits.h"
#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

// The skip message in SetUp says these sample pictures come from the python3-skimage package.
const std::filesystem::path kPictures = "/usr/lib/python3/dist-packages/skimage/data";

// A real portrait: one smiling woman, looking into the camera, eyes open.
std::optional<Image> astronaut() {
  // Yields nothing when the file is missing, which SetUp turns into a skip.
  return Image::load(kPictures / "astronaut.png");
}

Image mirrored(const Image& image) {
  cv::Mat flipped;
  // Flip code 1 mirrors the picture left to right.
  cv::flip(matView(image.normalized()), flipped, 1);
  return imageFromMat(flipped);
}

// The picture as seen with the head turned: the image's right half shrinks away, the left half
// comes closer, as a face turned towards the image's right looks.
Image turnedTowardsTheRight(const Image& image) {
  const cv::Mat source = matView(image.normalized());
  const float w = static_cast<float>(source.cols);
  const float h = static_cast<float>(source.rows);
  const cv::Point2f from[] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  // The right edge moves in to 0.82 w and shrinks to 0.8 h tall, from 0.1 h to 0.9 h. The left
  // edge stretches to 1.16 h, from -0.08 h to 1.08 h. BORDER_REPLICATE fills the strip left
  // uncovered on the right with edge pixels instead of black.
  const cv::Point2f to[] = {{0, -0.08f * h}, {0.82f * w, 0.1f * h}, {0.82f * w, 0.9f * h}, {0, 1.08f * h}};
  cv::Mat warped;
  cv::warpPerspective(source, warped, cv::getPerspectiveTransform(from, to), source.size(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
  return imageFromMat(warped);
}

// Accurate mode, with every landmark and every classification. Judging by the size tests,
// minFaceSize is compared with the face's width as a share of the picture's width.
FaceDetectorOptions livenessOptions(double minFaceSize = 0.1) {
  return {FaceDetectorPerformanceMode::accurate, FaceDetectorLandmarkMode::all,
          FaceDetectorClassificationMode::all, minFaceSize};
}

class DlibFaceDetectorTest : public testing::MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    // Tests skip rather than fail when the model or the picture is not installed.
    if (!DlibFaceDetector::isModelInstalled()) GTEST_SKIP() << "dlib's landmark model is not installed";
    auto picture = astronaut();
    if (!picture) GTEST_SKIP() << "the portrait from python3-skimage is not installed";
    portrait = *picture;
  }

  Image portrait;
};

TEST_F(DlibFaceDetectorTest, PortraitShowsOneFaceWithOpenEyesAndASmileOnTheMainQueue) {
  // The value setProvider returns is passed back to it once the detector is made, restoring the
  // global provider for later tests.
  auto detector = FaceDetector::setProvider(DlibFaceDetector::provider());
  auto made = FaceDetector::faceDetector(livenessOptions());
  FaceDetector::setProvider(detector);
  ASSERT_NE(dynamic_cast<DlibFaceDetector*>(made.get()), nullptr);

  std::optional<FaceDetectionResult> answer;
  // process() answers asynchronously, and the callback must run on the main thread.
  made->process(portrait, [&](const FaceDetectionResult& result) {
    EXPECT_TRUE(DispatchQueue::isMainThread());
    answer = result;
  });
  // The main queue is driven for up to 120 s, since the first detection may load the model.
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 120));
  ASSERT_FALSE(answer->error) << answer->error->message;
  ASSERT_TRUE(answer->faces);
  ASSERT_EQ(answer->faces->size(), 1u);
  const Face& face = answer->faces->front();
  // Her face lies in the upper middle of the picture, a sixth of its width across.
  EXPECT_GT(face.frame.size.width, 0.12 * portrait.pixelWidth());
  EXPECT_LT(face.frame.size.width, 0.25 * portrait.pixelWidth());
  EXPECT_GT(face.frame.origin.x, 0.3 * portrait.pixelWidth());
  EXPECT_LT(face.frame.origin.y, 0.3 * portrait.pixelHeight());
  EXPECT_GT(face.leftEyeOpenProbability, 0.8);
  EXPECT_GT(face.rightEyeOpenProbability, 0.8);
  EXPECT_GT(face.smilingProbability, 0.8);
  // A frontal face gives a yaw within 20 degrees of zero.
  EXPECT_LT(std::abs(face.headEulerAngleY), 20);
}

TEST_F(DlibFaceDetectorTest, ATurnedHeadAndItsMirrorTurnOppositeWays) {
  // detect() answers synchronously, so no main loop is needed.
  DlibFaceDetector detector(livenessOptions());
  const Image turned = turnedTowardsTheRight(portrait);
  const auto straight = detector.detect(portrait);
  const auto right = detector.detect(turned);
  const auto left = detector.detect(mirrored(turned));
  for (const auto* result : {&straight, &right, &left}) {
    ASSERT_TRUE(result->faces);
    ASSERT_EQ(result->faces->size(), 1u);
  }
  const double straightYaw = straight.faces->front().headEulerAngleY;
  const double rightYaw = right.faces->front().headEulerAngleY;
  const double leftYaw = left.faces->front().headEulerAngleY;
  // The turn moves the yaw one way from the straight face, the mirror the other way.
  EXPECT_LT(rightYaw * leftYaw, 0) << rightYaw << " vs " << leftYaw;
  // The turned and mirrored yaws must be more than 10 degrees apart, and the turn alone must move
  // more than 4 degrees from straight.
  EXPECT_GT(std::abs(rightYaw - leftYaw), 10);
  EXPECT_GT(std::abs(rightYaw - straightYaw), 4);
}

TEST_F(DlibFaceDetectorTest, PicturesWithoutFacesGiveAnEmptyList) {
  DlibFaceDetector detector(livenessOptions());
  for (const char* name : {"coffee.png", "brick.png"}) {
    SCOPED_TRACE(name);
    auto picture = Image::load(kPictures / name);
    ASSERT_TRUE(picture);
    const auto result = detector.detect(*picture);
    ASSERT_TRUE(result.faces);
    EXPECT_TRUE(result.faces->empty());
  }
  // A uniform gray 640 by 480 picture.
  const auto blank = detector.detect(Image::filled(640, 480, {128, 128, 128, 255}));
  ASSERT_TRUE(blank.faces);
  EXPECT_TRUE(blank.faces->empty());
}

TEST_F(DlibFaceDetectorTest, FacesBelowTheMinimumSizeAreIgnored) {
  // Her face spans about a sixth of the picture's width.
  struct Case {
    double minFaceSize;
    size_t faces;
  };
  // With her face about 0.17 of the width, limits of 0.1 and 0.15 keep it, while 0.2 and 0.5 drop
  // it.
  for (const Case& c : {Case{0.1, 1}, Case{0.15, 1}, Case{0.2, 0}, Case{0.5, 0}}) {
    SCOPED_TRACE(c.minFaceSize);
    DlibFaceDetector detector(livenessOptions(c.minFaceSize));
    const auto result = detector.detect(portrait);
    ASSERT_TRUE(result.faces);
    EXPECT_EQ(result.faces->size(), c.faces);
  }
}

TEST_F(DlibFaceDetectorTest, TheImageIsAnalysedAsDisplayed) {
  DlibFaceDetector detector(livenessOptions());
  // Stored upside down, shown upright.
  cv::Mat upsideDown;
  cv::rotate(matView(portrait), upsideDown, cv::ROTATE_180);
  // The pixels are rotated 180 degrees, then tagged `down`, so the image displays upright again.
  // The frames are compared in display coordinates within 3 pixels.
  const Image shownUpright = imageFromMat(upsideDown, 1.0, ImageOrientation::down);
  const auto upright = detector.detect(portrait);
  const auto turned = detector.detect(shownUpright);
  ASSERT_TRUE(upright.faces && turned.faces);
  ASSERT_EQ(turned.faces->size(), 1u);
  ASSERT_EQ(upright.faces->size(), 1u);
  EXPECT_NEAR(turned.faces->front().frame.origin.x, upright.faces->front().frame.origin.x, 3);
  EXPECT_NEAR(turned.faces->front().frame.origin.y, upright.faces->front().frame.origin.y, 3);
  // The same pixels shown upside down hold no upright face.
  const auto shownUpsideDown = detector.detect(imageFromMat(matView(portrait), 1.0, ImageOrientation::down));
  ASSERT_TRUE(shownUpsideDown.faces);
  EXPECT_TRUE(shownUpsideDown.faces->empty());
}

TEST_F(DlibFaceDetectorTest, WithoutClassificationTheProbabilitiesAreUnknown) {
  FaceDetectorOptions options = livenessOptions();
  options.classificationMode = FaceDetectorClassificationMode::none;
  DlibFaceDetector detector(options);
  const auto result = detector.detect(portrait);
  ASSERT_TRUE(result.faces);
  ASSERT_EQ(result.faces->size(), 1u);
  // With classification off, the probabilities are NaN rather than a number.
  EXPECT_TRUE(std::isnan(result.faces->front().smilingProbability));
  EXPECT_TRUE(std::isnan(result.faces->front().leftEyeOpenProbability));
}

TEST_F(DlibFaceDetectorTest, AMissingModelAnswersAnErrorOnTheMainQueue) {
  DlibFaceDetector detector(livenessOptions(), "/nonexistent/landmarks.dat");
  std::optional<FaceDetectionResult> answer;
  detector.process(portrait, [&](const FaceDetectionResult& result) { answer = result; });
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->error);
  // The error message names the model path that could not be used.
  EXPECT_NE(answer->error->message.find("/nonexistent/landmarks.dat"), std::string::npos);
  // On error, faces is absent, not merely empty.
  EXPECT_FALSE(answer->faces);
}

// Her portrait on a 640 x 480 frame, her face a quarter of its height, as the benchmark has it.
Image benchmarkFrame(const Image& portrait) {
  // The background is a flat colour. The portrait is scaled to 480 by 480 and placed at x = 80,
  // centring it: 80 + 480 + 80 = 640.
  cv::Mat frame(480, 640, CV_8UC4, cv::Scalar(90, 100, 110, 255));
  cv::Mat scaled;
  cv::resize(matView(portrait), scaled, cv::Size(480, 480), 0, 0, cv::INTER_AREA);
  scaled.copyTo(frame(cv::Rect(80, 0, 480, 480)));
  return imageFromMat(frame);
}

TEST_F(DlibFaceDetectorTest, PatternsOnClothesAndFaceFreePicturesAreNoFaces) {
  // Her suit holds a pattern the frontal detector scores weakly as a face.
  DlibFaceDetector detector(livenessOptions());
  const auto onFrame = detector.detect(benchmarkFrame(portrait));
  ASSERT_TRUE(onFrame.faces);
  ASSERT_EQ(onFrame.faces->size(), 1u);
  // Only the face near the top is found, not the suit's pattern lower in the frame.
  EXPECT_LT(onFrame.faces->front().frame.origin.y, 150);
  const auto pictures = testing::faceFreeSamplePictures();
  EXPECT_GE(pictures.size(), 10u);
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.filename().string());
    // A new detector for each picture, so no face followed from an earlier picture carries over.
    DlibFaceDetector fresh(livenessOptions());
    const auto image = Image::load(picture);
    ASSERT_TRUE(image);
    const auto result = fresh.detect(*image);
    ASSERT_TRUE(result.faces);
    EXPECT_TRUE(result.faces->empty());
  }
}

class TurnedPortraitTest : public DlibFaceDetectorTest {
 protected:
  void SetUp() override {
    DlibFaceDetectorTest::SetUp();
    // GTEST_SKIP in the base SetUp only returns from that function, so the skip is checked again
    // here.
    if (IsSkipped()) return;
    auto made = testing::FacePortraits::fromImage(portrait);
    ASSERT_TRUE(made);
    portraits.emplace(std::move(*made));
  }
  Image frame(double yaw, bool eyesClosed = false) const {
    // Renders the portrait with the given yaw, and with closed eyes if asked, on a 640 by 480
    // frame.
    return portraits->frame(yaw, eyesClosed, 640, 480);
  }

  std::optional<testing::FacePortraits> portraits;
};

TEST_F(TurnedPortraitTest, AHeadTurningFurtherThanTheFrontalDetectorSeesKeepsItsFace) {
  for (double side : {1.0, -1.0}) {
    SCOPED_TRACE(side > 0 ? "to her left" : "to her right");
    // One detector for the whole sweep, so the larger turns can follow the face it saw at smaller
    // ones.
    DlibFaceDetector detector(livenessOptions());
    for (double turn : {0.0, 20.0, 40.0, 50.0, 60.0}) {
      SCOPED_TRACE(turn);
      const auto result = detector.detect(frame(side * turn));
      ASSERT_TRUE(result.faces);
      ASSERT_EQ(result.faces->size(), 1u);
      const double yaw = result.faces->front().headEulerAngleY;
      // Turned 40 degrees or more, the look challenges' 35 degrees are passed.
      if (turn >= 40) {
        // Multiplying by `side` makes both directions positive. At 40 degrees and beyond, the
        // measured yaw must exceed 35.
        EXPECT_GT(side * yaw, 35) << yaw;
      }
      if (turn == 0) {
        EXPECT_LT(std::abs(yaw), 10) << yaw;
      }
    }
    // The face leaves: followed no further.
    const auto gone = detector.detect(Image::filled(640, 480, {128, 128, 128, 255}));
    ASSERT_TRUE(gone.faces);
    EXPECT_TRUE(gone.faces->empty());
  }
}

TEST_F(TurnedPortraitTest, AFollowedFaceIsGivenUpAfterAWhileOrWhenItChanges) {
  DlibFaceDetector detector(livenessOptions());
  // The -20 and -40 frames establish the face before it is held at -50.
  ASSERT_EQ(detector.detect(frame(-20)).faces->size(), 1u);
  ASSERT_EQ(detector.detect(frame(-40)).faces->size(), 1u);
  // Held out of the frontal detector's reach, the face is followed for a while only.
  std::vector<bool> kept;
  // kFollowedImages + 3 frames at -50. The first five must keep the face and the last three must
  // not.
  for (int i = 0; i < DlibFaceDetector::kFollowedImages + 3; ++i)
    kept.push_back(detector.detect(frame(-50)).faces->size() == 1);
  EXPECT_TRUE(std::all_of(kept.begin(), kept.begin() + 5, [](bool k) { return k; }));
  EXPECT_TRUE(std::none_of(kept.end() - 3, kept.end(), [](bool k) { return k; }));
  // Another picture in its place is not taken for it.
  ASSERT_EQ(detector.detect(frame(-20)).faces->size(), 1u);
  for (const char* name : {"coffee.png", "chelsea.png"}) {
    SCOPED_TRACE(name);
    auto other = Image::load(kPictures / name);
    ASSERT_TRUE(other);
    cv::Mat resized;
    // Other pictures are resized to the frame size and must not be taken for the followed face.
    cv::resize(matView(*other), resized, cv::Size(640, 480));
    EXPECT_TRUE(detector.detect(imageFromMat(resized)).faces->empty());
  }
}

TEST_F(TurnedPortraitTest, ClosedEyesReadAsClosed) {
  DlibFaceDetector detector(livenessOptions());
  const auto open = detector.detect(frame(0));
  const auto closed = detector.detect(frame(0, true));
  ASSERT_EQ(open.faces->size(), 1u);
  ASSERT_EQ(closed.faces->size(), 1u);
  EXPECT_GT(open.faces->front().leftEyeOpenProbability, 0.8);
  EXPECT_GT(open.faces->front().rightEyeOpenProbability, 0.8);
  // Closed eyes must read below the 0.4 blink threshold.
  EXPECT_LT(closed.faces->front().leftEyeOpenProbability, 0.4);
  EXPECT_LT(closed.faces->front().rightEyeOpenProbability, 0.4);
}

TEST_F(DlibFaceDetectorTest, ImagesHandedInFasterThanAnalysedAreEachAnsweredAndTheLatestAnalysed) {
  DlibFaceDetector detector(livenessOptions());
  std::vector<std::optional<FaceDetectionResult>> answers(4);
  for (size_t i = 0; i < answers.size(); ++i) {
    // The first three images are gray, and the last is the portrait, all handed in before any
    // answer arrives.
    detector.process(i + 1 < answers.size() ? Image::filled(640, 480, {128, 128, 128, 255}) : portrait,
                     [&answers, i](const FaceDetectionResult& result) { answers[i] = result; });
  }
  ASSERT_TRUE(runUntil(
      [&] { return std::all_of(answers.begin(), answers.end(), [](auto& a) { return a.has_value(); }); },
      120));
  // The latest image is always analysed; one that waited behind it may have given way.
  ASSERT_TRUE(answers.back()->faces);
  EXPECT_EQ(answers.back()->faces->size(), 1u);
  for (size_t i = 0; i + 1 < answers.size(); ++i) {
    // Each earlier image gets an answer: either an error or an empty list.
    EXPECT_TRUE(answers[i]->error || (answers[i]->faces && answers[i]->faces->empty()));
  }
}

// A generic head, projected by a known camera after a known turn to the person's own left.
TEST(FaceMeasurementsTest, YawFollowsTheHeadTurnWithThePersonsLeftPositive) {
  // The six points the yaw is solved from.
  const cv::Point3d nose{0, 0, 0}, chin{0, 330, 65}, eyeL{-225, -170, 135}, eyeR{225, -170, 135},
      mouthL{-150, 150, 125}, mouthR{150, 150, 125};
  // For each turn in degrees, the model head is projected and the recovered yaw is compared with
  // it.
  for (double turn : {-30.0, -10.0, 0.0, 15.0, 40.0}) {
    SCOPED_TRACE(turn);
    // Turning to their own left swings the nose (nearest the camera) towards the image's right.
    const double a = turn * std::numbers::pi / 180;
    auto project = [&](cv::Point3d p) {
      // Rotates about a vertical axis at z = 100, then moves the head 1500 further away. For turn
      // 0 the nose gives x = 0 and z = -100 + 100 + 1500 = 1500, so it lands at the centre, (320,
      // 240).
      const double x = p.x * std::cos(a) - (p.z - 100) * std::sin(a);
      const double z = p.x * std::sin(a) + (p.z - 100) * std::cos(a) + 100 + 1500;
      // A pinhole camera with focal length 640, centred on the 640 by 480 picture.
      return FaceLandmarkPoint{320 + 640 * x / z, 240 + 640 * p.y / z};
    };
    FaceLandmarks points{};
    // The slots follow the 68-point landmark layout: 30 nose tip, 8 chin, 36 and 45 outer eye
    // corners, 48 and 54 mouth corners.
    points[30] = project(nose);
    points[8] = project(chin);
    points[36] = project(eyeL);
    points[45] = project(eyeR);
    points[48] = project(mouthL);
    points[54] = project(mouthR);
    // The nose moves the expected way in the picture.
    if (turn > 0) {
      EXPECT_GT(points[30].x, 320);
    }
    // The recovered yaw must be within 1 degree of the applied turn.
    EXPECT_NEAR(headYawDegrees(points, 640, 480), turn, 1.0);
  }
}

TEST(FaceMeasurementsTest, EyeOpennessFollowsTheDocumentedCurve) {
  struct Case {
    double ratio;
    double probability;
  };
  for (const Case& c :
       {Case{0.30, 0.993}, Case{0.25, 0.924}, Case{0.20, 0.5}, Case{0.15, 0.076}, Case{0.05, 0.0}}) {
    SCOPED_TRACE(c.ratio);
    // The table is symmetric about a ratio of 0.2: 0.25 gives 0.924 and 0.15 gives 0.076, which
    // sum to 1.
    EXPECT_NEAR(eyeOpenProbability(c.ratio), c.probability, 0.005);
  }
  // The blink threshold of 0.4 lies just below a ratio of 0.2.
  EXPECT_LT(eyeOpenProbability(0.19), 0.4);
  EXPECT_GT(eyeOpenProbability(0.20), 0.4);
  // A NaN ratio yields a NaN probability.
  EXPECT_TRUE(std::isnan(eyeOpenProbability(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace vorla::platform
