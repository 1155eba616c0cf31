/*
 * Renders view and layer trees to images with ViewRenderer and checks chosen pixels. The cases
 * cover hidden views, alpha, rounded clipping with borders, shape layers and their fill rules,
 * image content modes, labels, masks, custom draw() and PNG output. Each test builds a small tree,
 * renders it and reads the result through checkPixels, whose expectations are in BGRA order and in
 * image pixels rather than points.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/graphics/graphics_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

using ViewRendererTest = testing::MainLoopTest;

// One pixel to check: a label for the failure trace, its position in image pixels, the expected
// colour in BGRA order and the allowed difference per channel.
struct Expect {
  const char* what;
  int x, y;
  BGRA colour;
  int tolerance = 2;
};

void checkPixels(const Image& image, const std::vector<Expect>& expected) {
  for (const auto& e : expected) {
    SCOPED_TRACE(e.what);
    const BGRA p = image.pixelAt(e.x, e.y);
    // Every channel, alpha included, may differ by the tolerance, so with the default of 2 an
    // expected 128 accepts anything from 126 to 130.
    EXPECT_NEAR(p.b, e.colour.b, e.tolerance);
    EXPECT_NEAR(p.g, e.colour.g, e.tolerance);
    EXPECT_NEAR(p.r, e.colour.r, e.tolerance);
    EXPECT_NEAR(p.a, e.colour.a, e.tolerance);
  }
}

TEST_F(ViewRendererTest, DrawsAViewTreeWhereItsPartsAre) {
  auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
  root->setBackgroundColor(Color::white());

  auto red = std::make_shared<View>(Rect{10, 10, 30, 30});
  red->setBackgroundColor(Color::red());
  root->addSubview(red);

  auto hidden = std::make_shared<View>(Rect{10, 10, 30, 30});
  hidden->setBackgroundColor(Color::blue());
  hidden->setHidden(true);
  root->addSubview(hidden);

  auto half = std::make_shared<View>(Rect{60, 10, 30, 30});
  half->setBackgroundColor(Color::black());
  // Half-alpha black over the white root blends to about 128 in each colour channel.
  half->setAlpha(0.5);
  root->addSubview(half);

  // A rounded, clipping box with a border: its child's corner is cut away.
  auto box = std::make_shared<View>(Rect{10, 60, 30, 30});
  box->layer()->setCornerRadius(10);
  box->layer()->setBorderWidth(2);
  box->layer()->setBorderColor(Color::blue());
  box->setClipsToBounds(true);
  auto fill = std::make_shared<View>(Rect{0, 0, 30, 30});
  fill->setBackgroundColor(Color::green());
  box->addSubview(fill);
  root->addSubview(box);

  // A shape layer: a filled square outline with an even-odd hole.
  auto shape = std::make_shared<ShapeLayer>();
  // The shape covers points 60 to 90, and its inner rect covers points 70 to 80, which are pixels
  // 140 to 160. Even-odd leaves the white root showing in that inner rect.
  shape->setFrame({60, 60, 30, 30});
  BezierPath path = BezierPath::rect({0, 0, 30, 30});
  path.append(BezierPath::rect({10, 10, 10, 10}));
  shape->setPath(path);
  shape->setFillColor(Color::black());
  shape->setFillRule(FillRule::evenOdd);
  root->layer()->addSublayer(shape);

  // At scale 2 each point becomes two pixels, so the 100-point root gives 200 x 200. The red view
  // at points 10 to 40 covers pixels 20 to 80, which contains pixel (50, 50).
  const Image image = ViewRenderer::render(*root, 2.0);
  ASSERT_EQ(image.pixelWidth(), 200);
  ASSERT_EQ(image.pixelHeight(), 200);
  // The box covers pixels 20 to 80 across and 120 to 180 down. Pixel (21, 121) is point (10.5,
  // 60.5), inside the 10-point corner curve, so white shows there. (21, 150) lies within the
  // 2-point border on the left edge.
  checkPixels(image, {
                         {"background", 100, 5, {255, 255, 255, 255}},
                         {"red view, hidden blue one above it not drawn", 50, 50, {0, 0, 255, 255}},
                         {"black at half alpha over white", 150, 50, {128, 128, 128, 255}},
                         {"clipped child inside the rounded box", 50, 150, {0, 255, 0, 255}},
                         {"rounded corner cut away", 21, 121, {255, 255, 255, 255}},
                         {"border", 21, 150, {255, 0, 0, 255}},
                         {"shape fill", 125, 125, {0, 0, 0, 255}},
                         {"even-odd hole", 150, 150, {255, 255, 255, 255}},
                     });
}

TEST_F(ViewRendererTest, ImagesFollowTheContentModeAndLabelsDrawText) {
  auto root = std::make_shared<View>(Rect{0, 0, 100, 50});
  root->setBackgroundColor(Color::white());
  auto imageView = std::make_shared<ImageView>(Rect{0, 0, 50, 50});
  imageView->setImage(Image::filled(10, 20, BGRA{255, 0, 0, 255}));  // blue, tall
  // A 10 x 20 image fitted into 50 x 50 scales by 2.5 to 25 x 50 and is centred, spanning x 12.5
  // to 37.5. The root's white shows on either side.
  imageView->setContentMode(ContentMode::scaleAspectFit);
  root->addSubview(imageView);
  auto label = std::make_shared<Label>(Rect{50, 0, 50, 50});
  label->setText("W");
  label->setFont(Font::boldSystemFont(40));
  label->setTextAlignment(TextAlignment::center);
  root->addSubview(label);

  // No scale is given, and the checks below read points as pixels.
  const Image image = ViewRenderer::render(*root);
  checkPixels(image, {
                         {"image, fitted to 25x50 in the middle", 25, 25, {255, 0, 0, 255}},
                         {"letterbox left of the image", 5, 25, {255, 255, 255, 255}},
                     });
  int dark = 0;
  for (int y = 0; y < 50; ++y) {
    // The root behind the label is white, so pixels with little red are counted as the letter's
    // ink.
    for (int x = 50; x < 100; ++x) dark += image.pixelAt(x, y).r < 100 ? 1 : 0;
  }
  EXPECT_GT(dark, 50) << "the label's text shows";
}

TEST_F(ViewRendererTest, MasksShowOnlyWhereTheMaskIsOpaque) {
  // The root has no background, so wherever a mask hides a view the pixel stays fully clear.
  auto root = std::make_shared<View>(Rect{0, 0, 100, 50});
  // An oval mask, as an image view clipped to an ellipse.
  auto oval = std::make_shared<View>(Rect{0, 0, 50, 50});
  oval->setBackgroundColor(Color::red());
  auto ovalMask = std::make_shared<ShapeLayer>();
  // The mask's path is the oval of the view's own bounds, so the corner at (2, 2) falls outside
  // it.
  ovalMask->setPath(BezierPath::oval(oval->bounds()));
  oval->layer()->setMask(ovalMask);
  root->addSubview(oval);
  // An overlay with a clear window cut by an even-odd mask.
  auto overlay = std::make_shared<View>(Rect{50, 0, 50, 50});
  overlay->setBackgroundColor(Color::black());
  auto cut = std::make_shared<ShapeLayer>();
  cut->setFrame(overlay->bounds());
  BezierPath window = BezierPath::rect(overlay->bounds());
  window.append(BezierPath::rect({10, 10, 30, 30}));
  cut->setPath(window);
  // Even-odd makes the inner rect a hole in the mask. The overlay therefore shows as a black frame
  // with a clear window at points 60 to 90 across the root.
  cut->setFillRule(FillRule::evenOdd);
  overlay->layer()->setMask(cut);
  root->addSubview(overlay);

  const Image image = ViewRenderer::render(*root);
  checkPixels(image, {
                         {"inside the oval", 25, 25, {0, 0, 255, 255}},
                         {"corner outside the oval", 2, 2, {0, 0, 0, 0}},
                         {"overlay outside the window", 52, 2, {0, 0, 0, 255}},
                         {"inside the window", 75, 25, {0, 0, 0, 0}},
                     });
}

class Disc : public View {
 public:
  // It asks for a display pass as soon as it is created, so the first render calls draw.
  Disc() { setNeedsDisplay(); }
  void draw(const Rect& rect) override {
    ++draws;
    // Draws through the context the display pass has made current. The oval fills the given rect
    // and leaves its corners clear.
    GraphicsContext::current()->fill(BezierPath::oval(rect), Color::red(), FillRule::nonZero);
  }
  int draws = 0;
};

TEST_F(ViewRendererTest, CustomDrawingRunsInTheDisplayPassAndBecomesTheLayerContents) {
  auto disc = std::make_shared<Disc>();
  disc->setFrame({0, 0, 40, 40});
  const Image image = ViewRenderer::render(*disc);
  EXPECT_EQ(disc->draws, 1);
  ASSERT_TRUE(disc->layer()->contents().has_value());
  checkPixels(image, {{"disc centre", 20, 20, {0, 0, 255, 255}}, {"outside the disc", 1, 1, {0, 0, 0, 0}}});
  // Nothing asked for display again, so this render reuses the stored layer contents.
  ViewRenderer::render(*disc);
  EXPECT_EQ(disc->draws, 1) << "no redraw without a request";
}

TEST_F(ViewRendererTest, WritesAPNGFile) {
  auto root = std::make_shared<View>(Rect{0, 0, 8, 8});
  root->setBackgroundColor(Color::red());
  const auto file = std::filesystem::temp_directory_path() / "vorla_ui_renderer_test.png";
  ASSERT_TRUE(ViewRenderer::writePNG(*root, file));
  const auto loaded = Image::load(file);
  // The file is removed before the assertions, so a failed load does not leave it behind.
  std::filesystem::remove(file);
  ASSERT_TRUE(loaded.has_value());
  // Red stored in BGRA order has blue and green at 0 and red at 255.
  EXPECT_EQ(loaded->pixelAt(4, 4), (BGRA{0, 0, 255, 255}));
}

}  // namespace
}  // namespace vorla::platform
