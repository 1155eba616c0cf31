/*
 * Checks how CameraPreviewLayer maps its own points to normalised capture-device points and back,
 * how it sizes its picture rectangle, and how frames become its contents. The fixture wires the
 * scripted back camera into a session that has no output, and the preview is built on that
 * session. Tests push frames into the scripted source and then drain the main queue, because the
 * layer learns the frame size and takes its contents there.
 */
#include "platform/camera/camera_preview_layer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/camera/frame_source.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/view.h"
#include "tests/platform/camera_test_support.h"

namespace vorla::platform {
namespace {

using testing::taggedFrame;

class CameraPreviewLayerTest : public testing::ScriptedCameraTest {
 protected:
  void SetUp() override {
    ScriptedCameraTest::SetUp();
    // The session gets only the camera's input, yet the preview layer built on it still has a
    // connection, as the connection checks further down expect.
    session = sessionWith(nullptr);
    preview = CameraPreviewLayer::create(session);
    // Every corner, centre and width value below is worked out from this 375 x 812 layer size.
    preview->setFrame({0, 0, 375, 812});
  }

  std::shared_ptr<CameraSession> session;
  std::shared_ptr<CameraPreviewLayer> preview;
};

TEST_F(CameraPreviewLayerTest, TapPointsAndDevicePointsConvertBothWaysForEveryOrientationAndGravity) {
  session->startRunning();
  // The layer uses this frame's 1920 x 1080 size only after the main queue has run, hence the
  // runUntilIdle before any mapping.
  source->push(taggedFrame(1, 1920, 1080), 0.0);
  mainQueue().runUntilIdle();
  // These points include the layer's corners and centre, so in aspect-fill some of them sit
  // outside the visible picture and must still round-trip.
  const Point layerPoints[] = {{187.5, 406}, {10, 20}, {300, 700}, {0, 0}, {375, 812}};
  const Point devicePoints[] = {{0.5, 0.5}, {0.1, 0.9}, {0.75, 0.25}};
  for (auto orientation : {VideoOrientation::portrait, VideoOrientation::portraitUpsideDown,
                           VideoOrientation::landscapeRight, VideoOrientation::landscapeLeft}) {
    for (auto gravity : {VideoGravity::resizeAspectFill, VideoGravity::resizeAspect, VideoGravity::resize}) {
      SCOPED_TRACE(::testing::Message() << "orientation " << static_cast<int>(orientation) << ", gravity "
                                        << static_cast<int>(gravity));
      preview->connection()->setVideoOrientation(orientation);
      preview->setVideoGravity(gravity);
      for (const Point p : layerPoints) {
        const Point back =
            preview->pointForCaptureDevicePointOfInterest(preview->captureDevicePointOfInterestForPoint(p));
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
      }
      for (const Point d : devicePoints) {
        const Point back =
            preview->captureDevicePointOfInterestForPoint(preview->pointForCaptureDevicePointOfInterest(d));
        EXPECT_NEAR(back.x, d.x, 1e-9);
        EXPECT_NEAR(back.y, d.y, 1e-9);
      }
      // For every orientation and gravity, the layer centre (187.5, 406) maps to the device
      // centre.
      const Point centre = preview->captureDevicePointOfInterestForPoint({187.5, 406});
      EXPECT_NEAR(centre.x, 0.5, 1e-9);
      EXPECT_NEAR(centre.y, 0.5, 1e-9);
    }
  }
}

TEST_F(CameraPreviewLayerTest, PortraitAspectFillMapsCornersAsThePhoneShowsThem) {
  // A 1920 x 1080 sensor frame turned upright fills 375 x 812 by height: 456.75 x 812, centred.
  session->startRunning();
  source->push(taggedFrame(1, 1920, 1080), 0.0);
  mainQueue().runUntilIdle();
  preview->setVideoGravity(VideoGravity::resizeAspectFill);
  // Turned upright, the frame is 1080 wide and 1920 tall. Fitting the height of 812 gives a width
  // of 1080 × 812 / 1920 = 456.75, and centring that in 375 gives minX (375 − 456.75) / 2 =
  // −40.875.
  const Rect picture = preview->pictureRect();
  EXPECT_NEAR(picture.width(), 456.75, 1e-9);
  EXPECT_NEAR(picture.minX(), -40.875, 1e-9);
  struct Case {
    Point device;
    Point layer;
  };
  // Device x runs down the screen, and device y runs from the picture's right edge to its left:
  // (0, 1) lands at minX, the left edge.
  const Case cases[] = {
      {{0, 0}, {415.875, 0}},    // the sensor's top left is the picture's top right
      {{1, 0}, {415.875, 812}},  // its top right is the picture's bottom right
      {{0, 1}, {-40.875, 0}},
      {{0.5, 0.5}, {187.5, 406}},
  };
  for (const auto& c : cases) {
    const Point p = preview->pointForCaptureDevicePointOfInterest(c.device);
    EXPECT_NEAR(p.x, c.layer.x, 1e-9);
    EXPECT_NEAR(p.y, c.layer.y, 1e-9);
  }
  // A tap at the top right of the screen lands near the sensor's top left.
  const Point tap = preview->captureDevicePointOfInterestForPoint({375, 0});
  EXPECT_NEAR(tap.x, 0, 1e-9);
  EXPECT_NEAR(tap.y, (415.875 - 375) / 456.75, 1e-9);
}

TEST_F(CameraPreviewLayerTest, WithoutFramesThePresetsSizeIsUsed) {
  session->setSessionPreset(CameraSessionPreset::vga640x480);
  preview->setVideoGravity(VideoGravity::resizeAspect);
  // No frame has arrived, so the preset's 640 x 480 is used, turned upright to 480 x 640. Fitting
  // 375 wide then gives 375 × 640 / 480 = 500 high.
  EXPECT_NEAR(preview->pictureRect().height(), 375.0 * 640 / 480, 1e-9);
}

TEST_F(CameraPreviewLayerTest, TheLatestFrameBecomesTheContentsOnTheMainQueueAndRendersUpright) {
  // An upright scene: top half green, bottom half red.
  std::vector<uint8_t> pixels;
  // Bytes are written in B, G, R, A order, so {0, 200, 0} is green and {0, 0, 200} is red; 60
  // pixels × 4 bytes gives the 240-byte row stride.
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 60; ++x) {
      if (y < 40) {
        pixels.insert(pixels.end(), {0, 200, 0, 255});
      } else {
        pixels.insert(pixels.end(), {0, 0, 200, 255});
      }
    }
  }
  const Image scene = Image::fromBGRA(pixels.data(), 60, 80, 240);
  auto view = std::make_shared<View>(Rect{0, 0, 60, 80});
  preview->setFrame({0, 0, 60, 80});
  preview->setVideoGravity(VideoGravity::resizeAspectFill);
  view->layer()->addSublayer(preview);

  session->startRunning();
  source->pushUpright(scene, 0.0);
  source->pushUpright(scene, 0.1);
  // Both pushes return before the main queue runs, so the layer has no contents yet.
  EXPECT_FALSE(preview->contents()) << "contents change on the main queue";
  mainQueue().runUntilIdle();
  ASSERT_TRUE(preview->contents());
  // Two frames arriving within one main-queue turn collapse into a single contents update.
  EXPECT_EQ(preview->displayedFrameCount(), 1u) << "two frames, one main-queue turn, one update";
  EXPECT_EQ(preview->contents()->size(), (Size{60, 80}));

  const Image rendered = ViewRenderer::render(*view);
  // The samples sit well inside each half (rows 10 and 70 of 80), so no blending at the boundary
  // can reach them.
  const BGRA top = rendered.pixelAt(30, 10), bottom = rendered.pixelAt(30, 70);
  EXPECT_GT(top.g, 150);
  EXPECT_LT(top.r, 50);
  EXPECT_GT(bottom.r, 150);
  EXPECT_LT(bottom.g, 50);
}

// A layer created without a session has no connection and uses resizeAspect gravity. A session
// with no camera input still gives it no connection.
TEST_F(CameraPreviewLayerTest, ALayerWithoutSessionOrCameraHasNoConnection) {
  auto lonely = CameraPreviewLayer::create();
  EXPECT_EQ(lonely->connection(), nullptr);
  EXPECT_EQ(lonely->videoGravity(), VideoGravity::resizeAspect);
  auto emptySession = CameraSession::create();
  lonely->setSession(emptySession);
  EXPECT_EQ(lonely->session(), emptySession);
  EXPECT_EQ(lonely->connection(), nullptr) << "no camera input";
  ASSERT_TRUE(preview->connection());
  // The preview connection starts in portrait, unlike the landscapeRight start of a video data
  // output's connection.
  EXPECT_EQ(preview->connection()->videoOrientation(), VideoOrientation::portrait);
}

// The test passes if nothing crashes: the frame queued for the destroyed layer must be dropped
// harmlessly, and later frames find no layer at all.
TEST_F(CameraPreviewLayerTest, AFrameForAGoneLayerIsHarmless) {
  session->startRunning();
  source->push(taggedFrame(1), 0.0);
  preview.reset();
  mainQueue().runUntilIdle();
  source->push(taggedFrame(2), 0.1);
  mainQueue().runUntilIdle();
}

}  // namespace
}  // namespace vorla::platform
