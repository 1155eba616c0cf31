// Drawing images (orientations, pictures drawn much smaller than their pixels, translucency) and text.
#include "platform/graphics/graphics_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/camera/frame_source.h"

namespace vorla::platform {
namespace {

// Stored pixels that look different from every side: a gradient in each axis, a ramp of alpha and
// a dark mark near one corner.
Image asymmetricPicture(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      const bool mark = x < width / 4 && y < height / 6;
      p[0] = static_cast<uint8_t>(mark ? 10 : 255 * x / width);
      p[1] = static_cast<uint8_t>(mark ? 10 : 255 * y / height);
      p[2] = static_cast<uint8_t>(mark ? 10 : (x * 7 + y * 3) % 256);
      p[3] = static_cast<uint8_t>(x < width / 2 ? 255 : 120 + 135 * y / height);
    }
  }
  return Image::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4);
}

// The picture drawn at the rect on an opaque grey canvas.
Image drawn(const Image& picture, Size canvas, const Rect& rect) {
  GraphicsContext context(canvas, 1, true);
  context.fill(Rect{{0, 0}, canvas}, Color::rgba(0.5, 0.5, 0.5));
  context.draw(picture, rect);
  return context.makeImage();
}

int largestDifference(const Image& a, const Image& b) {
  int largest = 0;
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) {
      const BGRA p = a.pixelAt(x, y), q = b.pixelAt(x, y);
      largest = std::max({largest, std::abs(p.b - q.b), std::abs(p.g - q.g), std::abs(p.r - q.r)});
    }
  }
  return largest;
}

BGRA colourAt(const Image& image, int x, int y) {
  return image.pixelAt(x, y);
}

TEST(GraphicsContextImageTest, EveryOrientationDrawsAsItsTurnedPixelsAtFullAndAtReducedSize) {
  const Image stored = asymmetricPicture(64, 48);
  const ImageOrientation orientations[] = {ImageOrientation::up,           ImageOrientation::down,
                                           ImageOrientation::left,         ImageOrientation::right,
                                           ImageOrientation::upMirrored,   ImageOrientation::downMirrored,
                                           ImageOrientation::leftMirrored, ImageOrientation::rightMirrored};
  for (const ImageOrientation orientation : orientations) {
    const Image picture = stored.withScale(1, orientation);
    // The turned pixels, made by copying: what the picture must look like.
    const Image upright = picture.normalized();
    ASSERT_EQ(upright.size(), picture.size());
    // Full size, a quarter (pixels averaged first) and a size between.
    for (const double fraction : {1.0, 0.25, 0.6}) {
      SCOPED_TRACE(::testing::Message()
                   << "orientation " << static_cast<int>(orientation) << ", fraction " << fraction);
      const Size size = picture.size();
      const Rect rect{3, 5, size.width * fraction, size.height * fraction};
      const Size canvas{size.width + 10, size.height + 10};
      EXPECT_LE(largestDifference(drawn(picture, canvas, rect), drawn(upright, canvas, rect)), 2);
    }
  }
}

TEST(GraphicsContextImageTest, APictureDrawnMuchSmallerIsAveragedNotSampled) {
  // Lines one pixel wide: sampling would show them as stripes or a single colour.
  constexpr int kSide = 1000;
  std::vector<uint8_t> pixels(kSide * kSide * 4, 255);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if ((x + y) % 2 == 0) std::fill_n(pixels.data() + (y * kSide + x) * 4, 3, 0);
    }
  }
  const Image checkerboard = Image::fromBGRA(pixels.data(), kSide, kSide, kSide * 4);
  for (const double side : {100.0, 37.0, 333.0}) {
    SCOPED_TRACE(side);
    const Image out = drawn(checkerboard, {side, side}, Rect{0, 0, side, side});
    for (int y = 0; y < out.pixelHeight(); ++y) {
      for (int x = 0; x < out.pixelWidth(); ++x) {
        const BGRA p = out.pixelAt(x, y);
        ASSERT_NEAR(p.g, 128, 12) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(GraphicsContextImageTest, ClearPixelsAddNoColourWhenAPictureIsReduced) {
  // Opaque white beside clear pixels whose colour channels hold green.
  constexpr int kSide = 256;
  std::vector<uint8_t> pixels(kSide * kSide * 4);
  for (int i = 0; i < kSide * kSide; ++i) {
    const bool white = (i % kSide + i / kSide) % 2 == 0;
    const uint8_t clear[] = {0, 255, 0, 0}, opaque[] = {255, 255, 255, 255};
    std::copy_n(white ? opaque : clear, 4, pixels.data() + i * 4);
  }
  const Image picture = Image::fromBGRA(pixels.data(), kSide, kSide, kSide * 4);
  GraphicsContext context({32, 32}, 1, true);  // black
  context.draw(picture, Rect{0, 0, 32, 32});
  const BGRA p = context.makeImage().pixelAt(16, 16);
  EXPECT_NEAR(p.r, 128, 4);
  EXPECT_NEAR(p.g, 128, 4) << "green of the clear pixels came through";
  EXPECT_NEAR(p.b, 128, 4);
}

TEST(GraphicsContextImageTest, AReducedPictureKeepsItsEdgesWhereverItsSidesAreOdd) {
  // Red on the left 499 of 999 columns, blue on the rest; 601 rows.
  constexpr int kWidth = 999, kHeight = 601, kRedColumns = 499;
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const uint8_t red[] = {0, 0, 255, 255}, blue[] = {255, 0, 0, 255};
    std::copy_n(i % kWidth < kRedColumns ? red : blue, 4, pixels.data() + i * 4);
  }
  const Image upright = Image::fromBGRA(pixels.data(), kWidth, kHeight, kWidth * 4);
  // The same picture as a camera's sensor holds it, turned back on display.
  const Image turned =
      Image::fromPixelBuffer(sensorFrameFromUprightImage(upright), 1, ImageOrientation::right);
  ASSERT_EQ(turned.size(), upright.size());
  struct Case {
    const char* what;
    Image picture;
  };
  for (const Case& c : {Case{"upright", upright}, Case{"turned", turned}}) {
    for (const double scale : {1 / 3.0, 1 / 16.0}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", scale " << scale);
      const Rect rect{10, 20, kWidth * scale, kHeight * scale};
      const Image out = drawn(c.picture, {rect.maxX() + 10, rect.maxY() + 10}, rect);
      const int row = static_cast<int>(rect.midY());
      const int boundary = static_cast<int>(rect.minX() + kRedColumns * scale);
      const BGRA left = colourAt(out, 10, row), right = colourAt(out, static_cast<int>(rect.maxX()) - 1, row);
      EXPECT_GT(left.r, 240);
      EXPECT_LT(left.b, 15);
      EXPECT_GT(right.b, 240);
      EXPECT_LT(right.r, 15);
      EXPECT_GT(colourAt(out, boundary - 1, row).r, 200) << "left of the line between the colours";
      EXPECT_GT(colourAt(out, boundary + 2, row).b, 200) << "right of the line between the colours";
      EXPECT_GT(colourAt(out, 12, 20).r, 240) << "the top row";
      EXPECT_GT(colourAt(out, 12, static_cast<int>(rect.maxY()) - 1).r, 240) << "the bottom row";
      EXPECT_EQ(colourAt(out, 12, 19).r, 128) << "above the rect";
    }
  }
}

TEST(GraphicsContextImageTest, EachPictureShowsItsOwnPixelsWhenPicturesComeAndGo) {
  // New pictures of one size, one after the other, as a camera's frames come: each is drawn reduced,
  // and the memory of one that is gone may hold the next.
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    const auto level = static_cast<uint8_t>(i * 10);
    const Image frame = Image::filled(400, 300, BGRA{level, 0, static_cast<uint8_t>(255 - level), 255});
    GraphicsContext context({100, 75}, 1, true);
    context.draw(frame, Rect{0, 0, 100, 75});
    context.draw(frame, Rect{0, 0, 100, 75});  // again, as the next frame of a window would
    const BGRA p = context.makeImage().pixelAt(50, 37);
    ASSERT_EQ(p.b, level);
    ASSERT_EQ(p.r, 255 - level);
  }
}

TEST(GraphicsContextImageTest, APictureTooWideForTheDrawingLibraryIsLeftOutAndTheRestStillDraws) {
  // Wider than the 32767 pixels cairo's surfaces hold, drawn at full size.
  for (const BGRA colour : {BGRA{0, 0, 255, 255}, BGRA{0, 0, 255, 128}}) {
    SCOPED_TRACE(static_cast<int>(colour.a));
    const Image wide = Image::filled(33000, 3, colour);
    GraphicsContext context({40, 40}, 1, true);
    context.draw(wide, Rect{0, 0, 33000, 3});
    context.fill(Rect{0, 20, 40, 20}, Color::white());
    const Image out = context.makeImage();
    EXPECT_EQ(out.pixelAt(5, 1).r, 0);
    EXPECT_EQ(out.pixelAt(5, 30), (BGRA{255, 255, 255, 255})) << "drawing after the picture";
  }
}

// Text from a host or a file may hold bytes that are not UTF-8, or noncharacters. Such a text shows a
// replacement character per bad byte or noncharacter, and everything drawn after it still draws.
TEST(GraphicsContextTextTest,
     MalformedUTF8AndNoncharactersShowReplacementCharactersAndTheRestOfTheFrameStillDraws) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"stray byte",
       "ab\xFF"
       "cd",
       "ab\xEF\xBF\xBD"
       "cd"},
      {"cut off at the end", "caf\xC3", "caf\xEF\xBF\xBD"},
      {"overlong", "a\xC0\xAFz", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"surrogate", "\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"noncharacters, well-formed but refused by the renderer", "a\xF0\x9F\xBF\xBF\xEF\xB7\x90z",
       "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"beside an emoji", "Blink \xF0\x9F\x91\x80\x80", "Blink \xF0\x9F\x91\x80\xEF\xBF\xBD"},
  };
  const Font font = Font::systemFont(12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GraphicsContext::measureText(c.text, font), GraphicsContext::measureText(c.shown, font));
    EXPECT_EQ(GraphicsContext::textLines(c.text, font, 200, 0, LineBreakMode::byTruncatingTail),
              std::vector<std::string>{c.shown});
    EXPECT_GT(GraphicsContext::measureText(c.text, font).width, 0);

    GraphicsContext context({60, 40}, 1, true);
    context.fill(Rect{0, 0, 60, 40}, Color::white());
    context.drawText(c.text, font, Color::black(), Rect{0, 0, 60, 20});
    context.fill(Rect{0, 20, 60, 20}, Color::rgba(0, 0, 1));
    const Image out = context.makeImage();
    EXPECT_EQ(out.pixelAt(5, 30), (BGRA{255, 0, 0, 255})) << "drawing after the text";
    bool inked = false;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 60; ++x) inked = inked || out.pixelAt(x, y).r < 128;
    }
    EXPECT_TRUE(inked) << "the text itself";
  }
}

}  // namespace
}  // namespace vorla::platform
