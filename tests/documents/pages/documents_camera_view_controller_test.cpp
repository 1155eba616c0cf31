/*
 * Presents DocumentsCameraViewController in a test window over a scripted rear camera and checks
 * the page as a whole. The checks cover directions per document kind, the handover of pages to its
 * delegate on the main thread, and the orientation. They also cover the preview and blurred
 * overlay, the close, torch and capture buttons, and the page with no camera, a failed photo or
 * after it is gone. The fixture installs one rear device fed by a ScriptedFrameSource. A photo is
 * taken by pushing a frame, tapping capture, waiting for the photo output's callbacks and then
 * draining the main queue.
 */
#include "documents/pages/documents_camera_view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/camera/camera_authorization.h"
#include "platform/camera/frame_source.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/feedback_generator.h"
#include "tests/support/ui_test_support.h"

namespace vorla {
namespace {

using platform::CameraDevice;
using platform::CameraDevicePosition;
using platform::CameraPhotoOutput;
using platform::DeviceOrientation;
using platform::DeviceOrientationState;

// Builds a 32 by 20 mid-grey BGRA buffer with a tightly packed row stride; its size is the page
// size the capture test expects back.
platform::PixelBuffer frame(int width = 32, int height = 20) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 128);
  return platform::PixelBuffer::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4);
}

// Counts closes and stores each handover together with whether it arrived on the main thread.
class RecordingDelegate : public CameraDocumentsDelegate {
 public:
  void didCloseDocumentsCamera() override { ++closes; }
  void didCaptureDocuments(const std::vector<VorlaDocument>& documents) override {
    captures.push_back(documents);
    onMain.push_back(platform::DispatchQueue::isMainThread());
  }
  int closes = 0;
  std::vector<std::vector<VorlaDocument>> captures;
  std::vector<bool> onMain;
};

class DocumentsCameraViewControllerTest : public testing::UIWindowTest {
 protected:
  void SetUp() override {
    UIWindowTest::SetUp();
    // Resetting camera authorization and installing a single rear device gives every test the same
    // camera state.
    platform::CameraAuthorization::reset();
    rear = std::make_shared<CameraDevice>("rear", CameraDevicePosition::back,
                                          platform::CameraDeviceCapabilities{}, source);
    CameraDevice::setDevices({rear});
  }
  void TearDown() override {
    if (page) {
      // Stopping the session and waiting for photo callbacks before the window is torn down keeps
      // late callbacks away from a destroyed page; the devices are cleared last.
      if (auto session = page->cameraController->captureSession()) session->stopRunning();
    }
    CameraPhotoOutput::waitForCallbacks();
    UIWindowTest::TearDown();
    page.reset();
    CameraDevice::setDevices({});
  }

  // Shows the page for the kind and waits until the camera runs in it.
  void show(std::optional<DocumentTypeEnum> type, bool expectPreview = true) {
    page = std::make_shared<DocumentsCameraViewController>();
    page->setDocumentType(type);
    page->delegate = delegate;
    page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    root->present(page, false);
    // Without a camera there is never a preview layer, so that test passes false to skip this
    // wait.
    if (expectPreview) runUntil([&] { return page->cameraController->previewLayer() != nullptr; });
    page->view()->layoutIfNeeded();
  }

  // A frame in front of the camera, a press of the capture button, the photo handled.
  void takePhoto() {
    source->push(frame(), 0.0);
    page->captureButton()->simulateTap();
    // Waiting for the photo callbacks and then draining the main queue delivers the handled photo
    // before any check runs.
    CameraPhotoOutput::waitForCallbacks();
    mainQueue().runUntilIdle();
  }

  bool cameraRunning() const { return page->cameraController->captureSession()->isRunning(); }
  std::string directions() const { return page->directionsLabel()->text().value_or(""); }
  size_t successHaptics() const {
    auto events = platform::HapticLog::events();
    // Counts only events equal to the notification kind with value 0, the event these tests take
    // as success feedback.
    return static_cast<size_t>(std::count(
        events.begin(), events.end(), platform::HapticEvent{platform::HapticEvent::Kind::notification, 0}));
  }

  std::shared_ptr<platform::ScriptedFrameSource> source = std::make_shared<platform::ScriptedFrameSource>();
  std::shared_ptr<CameraDevice> rear;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<DocumentsCameraViewController> page;
};

TEST_F(DocumentsCameraViewControllerTest, SidesPerDocumentTypeUntilThePagesAreHandedOver) {
  struct Case {
    const char* name;
    std::optional<DocumentTypeEnum> type;
    const char* front;
    const char* back;  // none: one photo finishes
  };
  const Case cases[] = {
      {"passport", DocumentTypeEnum::passport, "Scan your passport", nullptr},
      {"identity card", DocumentTypeEnum::id, "Scan your ID front face", "Scan your ID back face"},
      {"driving licence", DocumentTypeEnum::drivingLicense, "Scan your Driving front face",
       "Scan your Driving back face"},
      {"no kind", std::nullopt, "Scan your ID front face", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh delegate and haptic log for each case; show hands the new delegate to a new page,
    // and the dismissal at the end frees the root for the next case.
    delegate = std::make_shared<RecordingDelegate>();
    platform::HapticLog::clear();
    show(c.type);
    EXPECT_EQ(directions(), c.front);

    takePhoto();
    EXPECT_EQ(successHaptics(), 1u);
    if (c.back) {
      EXPECT_EQ(directions(), c.back);
      EXPECT_EQ(page->documentSide(), DocumentSideEnum::back);
      EXPECT_TRUE(cameraRunning()) << "the camera stays on for the back";
      EXPECT_TRUE(delegate->captures.empty());
      takePhoto();
      EXPECT_EQ(successHaptics(), 2u);
    }
    EXPECT_FALSE(cameraRunning());
    ASSERT_EQ(delegate->captures.size(), 1u);
    const auto& pages = delegate->captures[0];
    ASSERT_EQ(pages.size(), c.back ? 2u : 1u);
    EXPECT_EQ(pages[0].documentSide, DocumentSideEnum::front);
    if (c.back) {
      EXPECT_EQ(pages[1].documentSide, DocumentSideEnum::back);
    }
    for (const auto& document : pages) {
      ASSERT_TRUE(document.image);
      EXPECT_EQ(document.image->scale(), 1.0);
      EXPECT_EQ(document.image->orientation(), platform::ImageOrientation::up);
      // 32 by 20 matches the pushed frame, so the page keeps the sensor's landscape size.
      EXPECT_EQ(document.image->size(), (platform::Size{32, 20})) << "landscape, as the sensor reads";
    }
    EXPECT_TRUE(delegate->onMain[0]) << "the photo is handled on the main thread";
    EXPECT_EQ(root->presentedViewController(), page) << "the page does not dismiss itself";

    root->dismiss(false);
    mainQueue().runUntilIdle();
  }
}

TEST_F(DocumentsCameraViewControllerTest, LandscapeWhileShownPortraitAfterwards) {
  show(DocumentTypeEnum::passport);
  EXPECT_EQ(DeviceOrientationState::current(), DeviceOrientation::landscapeRight);
  root->dismiss(false);
  mainQueue().runUntilIdle();
  EXPECT_EQ(DeviceOrientationState::current(), DeviceOrientation::portrait);
  // The history must hold exactly landscapeRight while shown, then portrait after dismissal, and
  // nothing more.
  EXPECT_EQ(DeviceOrientationState::history(),
            (std::vector<DeviceOrientation>{DeviceOrientation::landscapeRight, DeviceOrientation::portrait}));
}

TEST_F(DocumentsCameraViewControllerTest, PreviewFillsTheCameraViewBelowItsContent) {
  show(DocumentTypeEnum::id);
  auto layer = page->cameraController->previewLayer();
  ASSERT_TRUE(layer);
  EXPECT_EQ(page->cameraView()->layer()->sublayers().front(), layer);
  EXPECT_EQ(page->cameraView()->backgroundColor(), platform::Color::black());
  EXPECT_TRUE(page->prefersStatusBarHidden());
  EXPECT_EQ(page->topLabel()->text(), "Please get close to the ID/Passport so it would fill the empty area");
}

TEST_F(DocumentsCameraViewControllerTest, OverlayIsDarkBlurredWithAClearWindowRightToLeft) {
  show(DocumentTypeEnum::id);
  auto blur = page->blurView();
  auto window = page->layerView();
  EXPECT_EQ(page->view()->semanticContentAttribute(), platform::SemanticContentAttribute::forceRightToLeft);
  EXPECT_DOUBLE_EQ(blur->alpha(), 0.9);
  EXPECT_EQ(window->layer()->cornerRadius(), 6);
  EXPECT_EQ(window->layer()->borderWidth(), 1);
  EXPECT_EQ(window->layer()->borderColor(), platform::Color::white());

  // The blur's mask uses an even-odd path: the window's centre must fall outside the filled region
  // and the point 2,2 inside it, so only the window shows the camera unblurred.
  auto mask = std::dynamic_pointer_cast<platform::ShapeLayer>(blur->layer()->mask());
  ASSERT_TRUE(mask);
  ASSERT_TRUE(mask->path());
  EXPECT_EQ(mask->fillRule(), platform::FillRule::evenOdd);
  const platform::Rect hole = window->frame();
  const platform::Point inside{hole.origin.x + hole.size.width / 2, hole.origin.y + hole.size.height / 2};
  EXPECT_FALSE(mask->path()->contains(inside, platform::FillRule::evenOdd)) << "the window stays clear";
  EXPECT_TRUE(mask->path()->contains({2, 2}, platform::FillRule::evenOdd)) << "the rest is blurred";

  auto blurCount = [&] {
    return std::count_if(blur->subviews().begin(), blur->subviews().end(), [](const auto& v) {
      auto effect = std::dynamic_pointer_cast<platform::VisualEffectView>(v);
      return effect && effect->effect() == platform::BlurEffect{platform::BlurEffectStyle::dark};
    });
  };
  EXPECT_EQ(blurCount(), 1);
  // Three forced layout passes check that layout resizes the one dark blur view rather than adding
  // another each time.
  for (int pass = 0; pass < 3; ++pass) {
    page->view()->setNeedsLayout();
    page->view()->layoutIfNeeded();
  }
  EXPECT_EQ(blurCount(), 1) << "layout passes keep the one blur instead of stacking more";
  for (const auto& subview : blur->subviews()) {
    if (std::dynamic_pointer_cast<platform::VisualEffectView>(subview)) {
      EXPECT_EQ(subview->frame(), blur->bounds()) << "the blur follows the overlay's bounds";
    }
  }
}

TEST_F(DocumentsCameraViewControllerTest, ClosingOnlyTellsTheDelegate) {
  show(DocumentTypeEnum::id);
  page->closeButton()->simulateTap();
  EXPECT_EQ(delegate->closes, 1);
  // Closing leaves the camera running and the page presented; dismissal is left to whoever
  // receives the close.
  EXPECT_TRUE(cameraRunning());
  EXPECT_EQ(root->presentedViewController(), page);

  // A null delegate must be tolerated: the tap is dropped and the count stays unchanged.
  page->delegate = nullptr;
  page->closeButton()->simulateTap();  // reported to nobody
  EXPECT_EQ(delegate->closes, 1);
}

TEST_F(DocumentsCameraViewControllerTest, AFailedPhotoIsDroppedAndTheUserCanPressAgain) {
  show(DocumentTypeEnum::id);
  source->push(frame(), 0.0);
  // The injected fault makes the next capture fail; the page must then keep no page, give no
  // haptic and stay on the front.
  page->cameraController->photoOutput()->failNextCapture({platform::CameraError::Code::injected, "fault"});
  page->captureButton()->simulateTap();
  CameraPhotoOutput::waitForCallbacks();
  mainQueue().runUntilIdle();
  EXPECT_FALSE(page->capturedImages());
  EXPECT_EQ(successHaptics(), 0u);
  EXPECT_EQ(directions(), "Scan your ID front face");

  takePhoto();
  ASSERT_TRUE(page->capturedImages());
  EXPECT_EQ(page->capturedImages()->size(), 1u);
  EXPECT_EQ(directions(), "Scan your ID back face");
}

TEST_F(DocumentsCameraViewControllerTest, WithoutACameraTheErrorIsPrintedAndPressesDoNothing) {
  CameraDevice::setDevices({});
  testing::ConsoleCapture console;
  show(DocumentTypeEnum::passport, false);
  // With no devices, the page prints an error naming noCamerasAvailable; the test waits for it
  // before pressing capture.
  runUntil([&] { return console.text().find("noCamerasAvailable") != std::string::npos; });
  EXPECT_FALSE(page->cameraController->previewLayer());
  EXPECT_TRUE(page->cameraView()->layer()->sublayers().empty());
  page->captureButton()->simulateTap();
  CameraPhotoOutput::waitForCallbacks();
  mainQueue().runUntilIdle();
  EXPECT_FALSE(page->capturedImages());
  EXPECT_TRUE(delegate->captures.empty());
}

TEST_F(DocumentsCameraViewControllerTest, TorchButtonTogglesItsStateAndTheTorch) {
  show(DocumentTypeEnum::passport);
  auto button = page->torchButton();
  button->simulateTap();
  EXPECT_TRUE(button->isSelected());
  EXPECT_TRUE(rear->isTorchActive());
  button->simulateTap();
  EXPECT_FALSE(button->isSelected());
  EXPECT_FALSE(rear->isTorchActive());
}

TEST_F(DocumentsCameraViewControllerTest, LabelOnAppearingNamesTheFrontWhateverTheSide) {
  page = std::make_shared<DocumentsCameraViewController>();
  page->setDocumentType(DocumentTypeEnum::id);
  // Setting the back side before presentation must not change the first directions, which still
  // name the front.
  page->setDocumentSide(DocumentSideEnum::back);
  root->present(page, false);
  runUntil([&] { return page->cameraController->previewLayer() != nullptr; });
  EXPECT_EQ(directions(), "Scan your ID front face");
}

TEST_F(DocumentsCameraViewControllerTest, APageGoneBeforeItsPhotoCameIsLeftAlone) {
  show(DocumentTypeEnum::passport);
  source->push(frame(), 0.0);
  page->captureButton()->simulateTap();
  // The controller is kept so its session can be stopped after the page is released; the photo
  // then arrives with no page and must not reach the delegate.
  auto controller = page->cameraController;
  root->dismiss(false);
  page.reset();
  CameraPhotoOutput::waitForCallbacks();
  mainQueue().runUntilIdle();
  EXPECT_TRUE(delegate->captures.empty());
  controller->captureSession()->stopRunning();
}

}  // namespace
}  // namespace vorla
