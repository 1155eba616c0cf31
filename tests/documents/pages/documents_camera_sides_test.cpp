/*
 * Drives DocumentsCameraSides directly, without a camera, and checks what it tells its output. The
 * expected sequence is the directions text, a haptic after each accepted photo, and on the last
 * side a camera stop followed by the pages. RecordingOutput logs those calls in one ordered list,
 * so the tests compare whole sequences, and it keeps the last pages handed over. Tests set
 * documentType, documentSide and capturedImages by hand to start from mid-capture states.
 */
#include "documents/pages/documents_camera_sides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorla {
namespace {

// Writes every output call into one log, in order.
class RecordingOutput : public DocumentsCameraOutput {
 public:
  void setDirectionsText(const std::string& text) override { log.push_back("directions: " + text); }
  void playSuccessHaptic() override { log.push_back("haptic"); }
  void stopCamera() override { log.push_back("stop camera"); }
  void didCaptureDocuments(const std::vector<VorlaDocument>& documents) override {
    log.push_back("captured " + std::to_string(documents.size()));
    reported = documents;
  }
  std::vector<std::string> log;
  std::vector<VorlaDocument> reported;
};

// The scale 2 and right orientation are what a page must strip: the pixel test expects the same
// storage back at scale one, upright and 40 by 30.
platform::Image photo() {
  // Stored landscape, shown turned as the camera's photos are.
  return platform::Image::filled(40, 30, {10, 20, 30, 255}, 2.0)
      .withScale(2.0, platform::ImageOrientation::right);
}

class DocumentsCameraSidesTest : public ::testing::Test {
 protected:
  // Tests that replace output must call setOutput again, as the table test does for each case.
  void SetUp() override { sides.setOutput(output); }
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
  DocumentsCameraSides sides;
};

TEST_F(DocumentsCameraSidesTest, SideSequencePerDocumentType) {
  struct Case {
    const char* name;
    std::optional<DocumentTypeEnum> type;
    int photos;
    std::vector<std::string> log;
    std::vector<DocumentSideEnum> sides;
  };
  const Case cases[] = {
      {"passport",
       DocumentTypeEnum::passport,
       1,
       {"directions: Scan your passport", "haptic", "stop camera", "captured 1"},
       {DocumentSideEnum::front}},
      {"identity card",
       DocumentTypeEnum::id,
       2,
       {"directions: Scan your ID front face", "haptic", "directions: Scan your ID back face", "haptic",
        "stop camera", "captured 2"},
       {DocumentSideEnum::front, DocumentSideEnum::back}},
      {"driving licence",
       DocumentTypeEnum::drivingLicense,
       2,
       {"directions: Scan your Driving front face", "haptic", "directions: Scan your Driving back face",
        "haptic", "stop camera", "captured 2"},
       {DocumentSideEnum::front, DocumentSideEnum::back}},
      {"no kind",
       std::nullopt,
       1,
       {"directions: Scan your ID front face", "haptic", "stop camera", "captured 1"},
       {DocumentSideEnum::front}},
  };
  // Each case starts from a fresh output and a fresh sides object, so the log from one kind cannot
  // leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output = std::make_shared<RecordingOutput>();
    sides = DocumentsCameraSides{};
    sides.setOutput(output);
    sides.documentType = c.type;
    // appeared posts the front directions; with no kind, the ID front text is expected, and one
    // photo ends the capture.
    sides.appeared();
    for (int i = 0; i < c.photos; ++i) sides.photoTaken(photo());
    EXPECT_EQ(output->log, c.log);
    ASSERT_EQ(output->reported.size(), c.sides.size());
    for (size_t i = 0; i < c.sides.size(); ++i) EXPECT_EQ(output->reported[i].documentSide, c.sides[i]);
  }
}

TEST_F(DocumentsCameraSidesTest, PagesKeepThePixelsAtScaleOneUpright) {
  sides.documentType = DocumentTypeEnum::passport;
  const platform::Image taken = photo();
  sides.photoTaken(taken);
  ASSERT_EQ(output->reported.size(), 1u);
  const platform::Image& page = *output->reported[0].image;
  EXPECT_EQ(page.storage(), taken.storage()) << "the same pixels";
  EXPECT_EQ(page.scale(), 1.0);
  EXPECT_EQ(page.orientation(), platform::ImageOrientation::up);
  EXPECT_EQ(page.size(), (platform::Size{40, 30}));
}

TEST_F(DocumentsCameraSidesTest, MissingOrEmptyPhotoChangesNothing) {
  sides.documentType = DocumentTypeEnum::id;
  // Both a missing and an empty image must leave no log entry, no pages and the side still at
  // front.
  sides.photoTaken(std::nullopt);
  sides.photoTaken(platform::Image{});
  EXPECT_TRUE(output->log.empty());
  EXPECT_FALSE(sides.capturedImages);
  EXPECT_EQ(sides.documentSide, DocumentSideEnum::front);
}

TEST_F(DocumentsCameraSidesTest, AppearingAlwaysNamesTheFront) {
  sides.documentType = DocumentTypeEnum::drivingLicense;
  sides.documentSide = DocumentSideEnum::back;
  sides.appeared();
  EXPECT_EQ(output->log, std::vector<std::string>{"directions: Scan your Driving front face"});
}

TEST_F(DocumentsCameraSidesTest, PagesGivenByThePresenterComeFirst) {
  sides.documentType = DocumentTypeEnum::id;
  sides.documentSide = DocumentSideEnum::back;
  // A page set by the presenter counts as the front, so one more photo on the back completes two
  // pages, with no directions text logged.
  sides.capturedImages = std::vector<VorlaDocument>{{photo(), DocumentSideEnum::front}};
  sides.photoTaken(photo());
  EXPECT_EQ(output->log, (std::vector<std::string>{"haptic", "stop camera", "captured 2"}));
  ASSERT_EQ(output->reported.size(), 2u);
  EXPECT_EQ(output->reported[1].documentSide, DocumentSideEnum::back);
}

TEST_F(DocumentsCameraSidesTest, WithoutAnOutputPagesStillCollect) {
  // Never given an output: photos must still be collected, and the side must still advance from
  // front to back.
  DocumentsCameraSides alone;
  alone.documentType = DocumentTypeEnum::id;
  alone.photoTaken(photo());
  alone.photoTaken(photo());
  ASSERT_TRUE(alone.capturedImages);
  EXPECT_EQ(alone.capturedImages->size(), 2u);
  EXPECT_EQ(alone.documentSide, DocumentSideEnum::back);
}

}  // namespace
}  // namespace vorla
