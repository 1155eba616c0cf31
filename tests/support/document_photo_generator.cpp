/*
 * Draws synthetic photos of documents lying on desks, each one fixed by a seed, and returns each
 * photo with the page's corners and a label. A DocumentPhotoCanvas paints a background, upsamples
 * it into a supersampled canvas, and then takes desk objects, documents, plain quads and thumbs.
 * finish reduces the canvas to the frame size, optionally adding light falloff, noise, blur and
 * JPEG loss. The makeDocumentPhoto family draws a shape, pose, size and style from the seed,
 * projects a page through a pinhole model to find its corners, and drives the canvas. quadJaccard
 * and largestCornerDistance compare a quadrilateral with those corners.
 */
#include "tests/support/document_photo_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "platform/image/image_cv.h"

namespace vorla::testing {
namespace {

// Composed at this many times the frame size, then reduced: edges come out anti-aliased and exact.
constexpr int kSupersampling = 2;
// Frames larger than this many pixels are composed at their own size: anti-aliased by interpolation.
constexpr int kLargestSupersampledFrame = 4'000'000;

using Rng = std::mt19937;

// Every draw is a statement or an init-declarator of its own: the order in which a call's arguments are
// evaluated is unspecified and differs between compilers, and a photo must come from its seed alone. Where
// y is drawn before x, a height before a width or an angle first, that is the order the sets were made in
// (and measured on) and must stay.
double uniform(Rng& rng, double lo, double hi) {
  // A fresh distribution on each call, so no distribution state carries over from one draw to the
  // next; the value lies from lo up to hi.
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}
int uniformInt(Rng& rng, int lo, int hi) {
  // Both ends are included: uniformInt(rng, 0, 4) gives one of five values.
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Pixel noise from a generator seeded by the photo's own, not OpenCV's shared one: a photo is then the same
// whatever was made before it, and on whichever thread.
cv::RNG noiseFrom(Rng& rng) {
  // Each mt19937 draw gives 32 bits. The first draw becomes the high half and the second the low
  // half of the 64-bit OpenCV state. The two declarators are evaluated in order, so the order of
  // the draws is fixed.
  const uint64_t high = rng(), low = rng();
  return cv::RNG((high << 32) | low);
}

// Adds a grey-level pattern (CV_32F, the picture's size) to the colour channels of an 8-bit BGRA picture;
// alpha stays.
void addToColourChannels(cv::Mat& picture, const cv::Mat& pattern) {
  // The picture is split into B, G, R and A planes, and only the first three take the pattern.
  // Converting back to 8 bits saturates, so a sum below 0 or above 255 is held at 0 or 255.
  std::vector<cv::Mat> channels;
  cv::split(picture, channels);
  for (size_t c = 0; c < 3; ++c) {
    cv::Mat f;
    channels[c].convertTo(f, CV_32F);
    f += pattern;
    f.convertTo(channels[c], CV_8U);
  }
  cv::merge(channels, picture);
}

cv::Scalar colour(Rng& rng, double lumaLo, double lumaHi, double saturation) {
  // A grey level is drawn first, then each channel moves from it by up to saturation and is
  // clamped. With lumaLo and lumaHi both 100 and saturation 25, every channel lies in 75 to 125.
  // Alpha is always 255.
  const double base = uniform(rng, lumaLo, lumaHi);
  cv::Scalar c;
  for (int i = 0; i < 3; ++i) c[i] = std::clamp(base + uniform(rng, -saturation, saturation), 0.0, 255.0);
  c[3] = 255;
  return c;
}

double luma(const cv::Scalar& c) {
  // BT.601 weights applied in OpenCV's B, G, R channel order, so index 0 takes the blue weight.
  return 0.114 * c[0] + 0.587 * c[1] + 0.299 * c[2];
}

cv::Size textureSize(DocumentShape shape) {
  // The page texture's size in pixels for each shape; its height over its width sets the projected
  // page's aspect. A value outside the enumerators falls back to the card size.
  switch (shape) {
    case DocumentShape::idCard:
      return {856, 540};
    case DocumentShape::passport:
      return {880, 1250};
    case DocumentShape::a4:
    case DocumentShape::form:
      return {840, 1188};
    case DocumentShape::banknote:
      return {1000, 480};
  }
  return {856, 540};
}

void drawTextLines(cv::Mat& page, cv::Rect area, int lineHeight, const cv::Scalar& ink, Rng& rng) {
  // Each line ends short of the right edge by up to a quarter of the width, and the next line
  // starts 4 to 14 pixels lower. A line is drawn only if it fits wholly above the area's bottom.
  for (int y = area.y; y + lineHeight < area.br().y; y += lineHeight + uniformInt(rng, 4, 14)) {
    int x = area.x;
    const int end = area.br().x - uniformInt(rng, 0, area.width / 4);
    while (x < end) {
      const int word = uniformInt(rng, 12, 70);
      // Word marks are half a line tall, and the last one is cut at the line's end.
      cv::rectangle(page, cv::Rect(x, y, std::min(word, end - x), lineHeight / 2), ink, cv::FILLED);
      x += word + uniformInt(rng, 6, 14);
    }
  }
}

// A banknote: an ornamental printed frame, a portrait, figures; or a form: a ruled table.
cv::Mat printedTexture(DocumentShape shape, const cv::Scalar& paper, Rng& rng) {
  const cv::Size size = textureSize(shape);
  cv::Mat page(size, CV_8UC4, paper);
  const int shorter = std::min(size.width, size.height);
  const cv::Scalar ink = colour(rng, 20, 90, 40);
  if (shape == DocumentShape::banknote) {
    // A tint 20 to 60 grey levels darker than the paper, used for the frame and the ornament
    // rings.
    const cv::Scalar tint = colour(rng, luma(paper) - 60, luma(paper) - 20, 40);
    const int margin = static_cast<int>(uniform(rng, 0.03, 0.08) * shorter);
    const cv::Rect inner(margin, margin, size.width - 2 * margin, size.height - 2 * margin);
    // A thick tinted frame, then a 3-pixel ink line drawn over its centre on the same rectangle.
    cv::rectangle(page, inner, tint, static_cast<int>(uniform(rng, 0.02, 0.06) * shorter));
    cv::rectangle(page, inner, ink, 3);
    // Thirty ellipse outlines at random places inside the margin.
    for (int i = 0; i < 30; ++i) {
      const int y = uniformInt(rng, margin, size.height - margin),
                x = uniformInt(rng, margin, size.width - margin);
      const double angle = uniform(rng, 0, 180);
      const int height = uniformInt(rng, 10, 90), width = uniformInt(rng, 20, 160);
      cv::ellipse(page, cv::Point(x, y), cv::Size(width, height), angle, 0, 360, tint, 2, cv::LINE_AA);
    }
    // A filled oval at two-thirds of the width stands for a portrait.
    cv::ellipse(page, cv::Point(size.width * 2 / 3, size.height / 2),
                cv::Size(size.height / 5, size.height / 4), 0, 0, 360, colour(rng, 60, 140, 30), cv::FILLED,
                cv::LINE_AA);
    cv::putText(page, std::to_string(uniformInt(rng, 5, 500)), cv::Point(2 * margin, size.height / 3),
                cv::FONT_HERSHEY_DUPLEX, 3, ink, 6, cv::LINE_AA);
    return page;
  }
  // A form: a heading, then a table ruled in thin lines.
  const int margin = static_cast<int>(0.07 * shorter);
  // The heading text fills the top eighth of the page, below the margin.
  drawTextLines(page, cv::Rect(margin, margin, size.width - 2 * margin, size.height / 8), 22, ink, rng);
  // The table starts a fifth of the way down and runs to the bottom margin, with 8 to 20 rows and
  // 2 to 5 columns.
  const int top = size.height / 5, rows = uniformInt(rng, 8, 20), columns = uniformInt(rng, 2, 5);
  const cv::Rect table(margin, top, size.width - 2 * margin, size.height - top - margin);
  const int thickness = uniformInt(rng, 1, 4);
  // The outer frame is one pixel thicker than the rules inside it.
  cv::rectangle(page, table, ink, thickness + 1);
  for (int r = 1; r < rows; ++r) {
    const int y = table.y + table.height * r / rows;
    cv::line(page, {table.x, y}, {table.br().x, y}, ink, thickness);
  }
  for (int c = 1; c < columns; ++c) {
    const int x = table.x + table.width * c / columns;
    cv::line(page, {x, table.y}, {x, table.br().y}, ink, thickness);
  }
  // A row gets text when the draw from 0 to 2 is 1 or 2, so two rows in three on average. The text
  // is one column wide and starts 10 pixels in, so it sits only in the first column.
  for (int r = 0; r < rows; ++r) {
    const int y = table.y + table.height * r / rows + 8;
    if (uniformInt(rng, 0, 2) > 0)
      drawTextLines(page, cv::Rect(table.x + 10, y, table.width / columns - 20, table.height / rows - 10), 20,
                    ink, rng);
  }
  return page;
}

// A page with a header band, a photo box, lines of text-like marks and a guilloche-ish pattern.
cv::Mat pageTexture(DocumentShape shape, const cv::Scalar& paper, Rng& rng) {
  // Banknotes and forms have their own layout. Cards, passports and A4 pages share the layout
  // below.
  if (shape == DocumentShape::banknote || shape == DocumentShape::form)
    return printedTexture(shape, paper, rng);
  const cv::Size size = textureSize(shape);
  cv::Mat page(size, CV_8UC4, paper);
  const int margin = static_cast<int>(0.06 * std::min(size.width, size.height));
  const cv::Scalar ink = colour(rng, 20, 90, 25);
  // Cards and passports get a header band, ring outlines and a photo box; an A4 page gets only
  // text.
  if (shape != DocumentShape::a4) {
    const cv::Scalar band = colour(rng, 120, 200, 50);
    cv::rectangle(page, cv::Rect(margin, margin, size.width - 2 * margin, size.height / 9), band, cv::FILLED);
    for (int i = 0; i < 12; ++i) {
      const int y = uniformInt(rng, margin, size.height - margin),
                x = uniformInt(rng, margin, size.width - margin);
      const cv::Scalar outline = colour(rng, luma(paper) - 40, luma(paper) - 10, 20);
      const double angle = uniform(rng, 0, 180);
      const int height = uniformInt(rng, 20, 120), width = uniformInt(rng, 40, 200);
      cv::ellipse(page, cv::Point(x, y), cv::Size(width, height), angle, 0, 360, outline, 2, cv::LINE_AA);
    }
    const int photoWidth = size.width / 4;
    // The photo box is a quarter of the width across and four thirds of that tall, and starts a
    // third of the way down.
    cv::rectangle(page, cv::Rect(margin, size.height / 3, photoWidth, photoWidth * 4 / 3),
                  colour(rng, 60, 140, 30), cv::FILLED);
  }
  // On cards and passports the text starts right of the photo box and a third of the way down, in
  // 34-pixel lines. On A4 it starts at the margin and fills the page in 22-pixel lines.
  const int left = shape == DocumentShape::a4 ? margin : margin + size.width / 4 + margin;
  const int lineHeight = shape == DocumentShape::a4 ? 22 : 34;
  for (int y = shape == DocumentShape::a4 ? margin : size.height / 3; y + lineHeight < size.height - margin;
       y += lineHeight + uniformInt(rng, 4, 14)) {
    int x = left;
    const int end = size.width - margin - uniformInt(rng, 0, size.width / 4);
    while (x < end) {
      const int word = uniformInt(rng, 12, 70);
      cv::rectangle(page, cv::Rect(x, y, std::min(word, end - x), lineHeight / 2), ink, cv::FILLED);
      x += word + uniformInt(rng, 6, 14);
    }
  }
  return page;
}

// Texture-pixel centres to supersampled canvas pixel centres, for a page whose corners land on `corners`.
cv::Matx33d pageToCanvas(cv::Size texture, const Corners& corners, int supersampling) {
  // The texture's edges, 0 to width and 0 to height, go to the four corners in order. So
  // corners[0] receives the texture's top-left, and the others follow clockwise on screen.
  const cv::Point2f from[4] = {{0, 0},
                               {static_cast<float>(texture.width), 0},
                               {static_cast<float>(texture.width), static_cast<float>(texture.height)},
                               {0, static_cast<float>(texture.height)}};
  cv::Point2f to[4];
  for (size_t i = 0; i < 4; ++i) to[i] = {static_cast<float>(corners[i].x), static_cast<float>(corners[i].y)};
  const cv::Matx33d edges = cv::getPerspectiveTransform(from, to, cv::DECOMP_SVD);
  const cv::Matx33d toEdge(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
  const cv::Matx33d toCentre(supersampling, 0, -0.5, 0, supersampling, -0.5, 0, 0, 1);
  // Read from right to left. A texture pixel index moves to its centre (+0.5), the page homography
  // takes it to frame coordinates, and scaling by the supersampling then subtracting 0.5 gives a
  // canvas pixel index. With supersampling 2, a frame point at 10 lands at canvas index 19.5.
  return toCentre * edges * toEdge;
}

void drawSmoothBlobs(cv::Mat& canvas, Rng& rng, int count, double lumaLo, double lumaHi, double alpha) {
  // Circles go onto a copy, which is blurred with sigma a fortieth of the width and blended in at
  // alpha. On a flat base, as both constructors pass, uncovered areas stay as they were and the
  // blobs come out soft.
  cv::Mat layer = canvas.clone();
  for (int i = 0; i < count; ++i) {
    // Centres may sit on the far edge, because uniformInt includes both ends.
    const int y = uniformInt(rng, 0, canvas.rows), x = uniformInt(rng, 0, canvas.cols);
    const cv::Point centre(x, y);
    const int radius = uniformInt(rng, canvas.cols / 20, canvas.cols / 5);
    cv::circle(layer, centre, radius, colour(rng, lumaLo, lumaHi, 20), cv::FILLED, cv::LINE_AA);
  }
  cv::GaussianBlur(layer, layer, cv::Size(0, 0), canvas.cols / 40.0);
  cv::addWeighted(canvas, 1 - alpha, layer, alpha, 0, canvas);
}

}  // namespace

// Names used in photo labels; a value outside the enumerators gives a question mark.
const char* toString(DocumentShape shape) {
  switch (shape) {
    case DocumentShape::idCard:
      return "id-card";
    case DocumentShape::passport:
      return "passport";
    case DocumentShape::a4:
      return "a4";
    case DocumentShape::banknote:
      return "banknote";
    case DocumentShape::form:
      return "form";
  }
  return "?";
}

const char* toString(PhotoBackground background) {
  switch (background) {
    case PhotoBackground::plain:
      return "plain";
    case PhotoBackground::textured:
      return "textured";
    case PhotoBackground::cluttered:
      return "cluttered";
    case PhotoBackground::wood:
      return "wood";
    case PhotoBackground::fabric:
      return "fabric";
    case PhotoBackground::tiles:
      return "tiles";
    case PhotoBackground::grid:
      return "grid";
    case PhotoBackground::ruled:
      return "ruled";
  }
  return "?";
}

// Shared by all canvas methods: the frame size finish reduces to, the generator the constructor
// starts and finish continues, and the supersampled BGRA canvas. It also holds the desk luma that
// addDocument keeps paper away from, and the supersampling factor, 2 or 1 for large frames.
struct DocumentPhotoCanvas::State {
  int width, height;
  Rng rng;
  cv::Mat canvas;  // supersampled BGRA
  double backgroundLuma = 0;
  int supersampling = kSupersampling;
};

namespace {

// Wood: long warped grain of light and dark bands with fine streaks; fabric: a weave of two thread sets.
void addSurface(cv::Mat& small, PhotoBackground background, Rng& rng) {
  // Painted on the frame-sized picture before it is upsampled. Wood draws slanted bands, and any
  // other background passed here draws a weave. Both add noise and then go onto the colour
  // channels.
  const int width = small.cols, height = small.rows;
  cv::Mat pattern(height, width, CV_32F);
  // Lengths scale with the frame against 640 pixels on the longer side, so a pattern looks the
  // same at any resolution.
  const double scale = std::max(width, height) / 640.0;
  if (background == PhotoBackground::wood) {
    const double slant = uniform(rng, -0.3, 0.3);
    const bool across = uniformInt(rng, 0, 1);
    // The bands run along or across the frame, tilted by up to 0.3 radians either way.
    const double angle = slant + (across ? std::numbers::pi / 2 : 0);
    const double period = uniform(rng, 10, 40) * scale, amplitude = uniform(rng, 6, 22);
    const double warp = uniform(rng, 5, 30) * scale, warpPeriod = uniform(rng, 80, 300) * scale;
    for (int y = 0; y < height; ++y) {
      float* row = pattern.ptr<float>(y);
      for (int x = 0; x < width; ++x) {
        const double u = x * std::cos(angle) + y * std::sin(angle);
        const double v = -x * std::sin(angle) + y * std::cos(angle);
        // The band phase runs along u and is bent sideways by a slow sine in v. The second term
        // adds finer bands at 5.3 times the frequency.
        const double phase = 2 * std::numbers::pi * (u + warp * std::sin(v / warpPeriod)) / period;
        row[x] = static_cast<float>(amplitude * (std::sin(phase) + 0.4 * std::sin(5.3 * phase)));
      }
    }
    cv::Mat streaks(height, width, CV_32F);
    noiseFrom(rng).fill(streaks, cv::RNG::NORMAL, 0, amplitude);
    const int along = static_cast<int>(std::max(3.0, 25 * scale));
    // Noise blurred along the grain turns into streaks. When the bands vary mostly with x (cos
    // above 0.5), the grain runs vertically, so the kernel is one pixel wide and along pixels
    // tall.
    cv::blur(streaks, streaks, std::abs(std::cos(angle)) > 0.5 ? cv::Size(1, along) : cv::Size(along, 1));
    pattern += streaks;
  } else {
    const double period = uniform(rng, 2.5, 6) * scale, amplitude = uniform(rng, 5, 15);
    for (int y = 0; y < height; ++y) {
      float* row = pattern.ptr<float>(y);
      for (int x = 0; x < width; ++x) {
        const double a = std::sin(2 * std::numbers::pi * x / period),
                     b = std::sin(2 * std::numbers::pi * y / period);
        // Where the two thread sines agree in sign one set of threads shows, and elsewhere the
        // other, which gives the over-and-under look of a weave.
        row[x] = static_cast<float>(amplitude * (a * b > 0 ? a : b));
      }
    }
    cv::Mat noise(height, width, CV_32F);
    noiseFrom(rng).fill(noise, cv::RNG::NORMAL, 0, amplitude / 2);
    pattern += noise;
  }
  addToColourChannels(small, pattern);
}

bool isLinePattern(PhotoBackground background) {
  // Backgrounds drawn as lines on a plane seen at a slant.
  return background == PhotoBackground::tiles || background == PhotoBackground::grid ||
         background == PhotoBackground::ruled;
}

// Tiles with grout between them, squared paper, ruled paper: lines on a plane seen at a slant, so that they
// run on straight across the frame and converge a little.
void addLinePattern(cv::Mat& small, PhotoBackground background, Rng& rng) {
  const int width = small.cols, height = small.rows;
  const double shorter = std::min(width, height), scale = std::max(width, height) / 640.0;
  // Read from pixel 0,0, which is still the flat base colour, because both constructors call this
  // on an untouched picture.
  const cv::Scalar base(small.at<cv::Vec4b>(0, 0)[0], small.at<cv::Vec4b>(0, 0)[1],
                        small.at<cv::Vec4b>(0, 0)[2], 255);
  // The plane's square frame to the picture: its corners moved by up to a tenth of the frame.
  cv::Point2f from[4] = {{0, 0},
                         {static_cast<float>(width), 0},
                         {static_cast<float>(width), static_cast<float>(height)},
                         {0, static_cast<float>(height)}};
  cv::Point2f to[4];
  // Each corner moves by up to a tenth of the frame along each axis.
  for (size_t i = 0; i < 4; ++i) {
    const double dy = uniform(rng, -0.1, 0.1) * height;
    const double dx = uniform(rng, -0.1, 0.1) * width;
    to[i] = from[i] + cv::Point2f(static_cast<float>(dx), static_cast<float>(dy));
  }
  // The jittered frame is then turned about the centre by up to 0.15 radians.
  const double turn = uniform(rng, -0.15, 0.15);
  const cv::Point2f centre(width / 2.0f, height / 2.0f);
  for (auto& p : to) {
    const cv::Point2f q = p - centre;
    p = centre + cv::Point2f(static_cast<float>(q.x * std::cos(turn) - q.y * std::sin(turn)),
                             static_cast<float>(q.x * std::sin(turn) + q.y * std::cos(turn)));
  }
  const cv::Matx33d plane = cv::getPerspectiveTransform(from, to);
  // Maps plane points to picture points in fixed point with 4 fractional bits (times 16). This
  // matches the shift of 4 passed to cv::line and cv::fillConvexPoly.
  const auto onPicture = [&](double x, double y) {
    const cv::Vec3d p = plane * cv::Vec3d(x, y, 1);
    return cv::Point(static_cast<int>(std::lround(16 * p[0] / p[2])),
                     static_cast<int>(std::lround(16 * p[1] / p[2])));
  };
  // Lines run well past the frame so that no end shows.
  const double x0 = -0.6 * width, x1 = 1.6 * width, y0 = -0.6 * height, y1 = 1.6 * height;
  // The thickness is at least one pixel after rounding.
  const auto line = [&](double ax, double ay, double bx, double by, const cv::Scalar& c, double thickness) {
    cv::line(small, onPicture(ax, ay), onPicture(bx, by), c,
             std::max(1, static_cast<int>(std::lround(thickness))), cv::LINE_AA, 4);
  };
  if (background == PhotoBackground::tiles) {
    // Tiles are square with probability 0.6 and otherwise twice as wide as tall.
    const double side = uniform(rng, 0.07, 0.3) * shorter, aspect = uniform(rng, 0, 1) < 0.6 ? 1 : 2;
    const double tileWidth = side * aspect, offsetX = uniform(rng, 0, tileWidth),
                 offsetY = uniform(rng, 0, side);
    // Tiles differ a little in shade; grout is lighter or darker than them.
    for (double y = y0 + offsetY; y < y1; y += side) {
      for (double x = x0 + offsetX; x < x1; x += tileWidth) {
        const double shade = uniform(rng, -8, 8);
        const std::vector<cv::Point> cell{onPicture(x, y), onPicture(x + tileWidth, y),
                                          onPicture(x + tileWidth, y + side), onPicture(x, y + side)};
        cv::fillConvexPoly(small, cell, base + cv::Scalar(shade, shade, shade, 0), cv::LINE_AA, 4);
      }
    }
    // Grout goes the other way from the tiles: darker on a base brighter than 128, lighter
    // otherwise. With base luma 200 and a step of 40, the grout lies near 160.
    const double groutStep = uniform(rng, 25, 70) * (luma(base) > 128 ? -1 : 1);
    const cv::Scalar grout = colour(rng, luma(base) + groutStep, luma(base) + groutStep, 10);
    const double thickness = uniform(rng, 1, 3.5) * scale;
    for (double y = y0 + offsetY; y < y1; y += side) line(x0, y, x1, y, grout, thickness);
    for (double x = x0 + offsetX; x < x1; x += tileWidth) line(x, y0, x, y1, grout, thickness);
  } else if (background == PhotoBackground::grid) {
    const double side = uniform(rng, 0.025, 0.07) * shorter;
    const double step = uniform(rng, 25, 70);
    const cv::Scalar ink = colour(rng, luma(base) - step, luma(base) - step, 50);
    const double thickness = uniform(rng, 0.8, 1.6) * scale;
    // With major set, every fifth line, counting from the first one drawn, is twice as thick.
    const bool major = uniform(rng, 0, 1) < 0.5;
    const double offsetX = uniform(rng, 0, side), offsetY = uniform(rng, 0, side);
    int k = 0;
    for (double y = y0 + offsetY; y < y1; y += side, ++k)
      line(x0, y, x1, y, ink, thickness * (major && k % 5 == 0 ? 2 : 1));
    k = 0;
    for (double x = x0 + offsetX; x < x1; x += side, ++k)
      line(x, y0, x, y1, ink, thickness * (major && k % 5 == 0 ? 2 : 1));
  } else {
    const double side = uniform(rng, 0.03, 0.08) * shorter;
    const double step = uniform(rng, 20, 60);
    const cv::Scalar ink = colour(rng, luma(base) - step, luma(base) - step, 50);
    const double thickness = uniform(rng, 0.8, 2) * scale;
    for (double y = y0 + uniform(rng, 0, side); y < y1; y += side) line(x0, y, x1, y, ink, thickness);
    if (uniform(rng, 0, 1) < 0.6) {
      const double x = uniform(rng, 0.05, 0.3) * width;
      line(x, y0, x, y1, colour(rng, luma(base) - 50, luma(base) - 30, 60), thickness * 1.5);
    }
  }
  cv::Mat noise(height, width, CV_32F);
  // Grey noise with sigma 1 to 4 levels over the whole pattern.
  noiseFrom(rng).fill(noise, cv::RNG::NORMAL, 0, uniform(rng, 1, 4));
  addToColourChannels(small, noise);
}

}  // namespace

// Builds a desk at a chosen luma. The picture is painted at frame size and then upsampled into the
// supersampled canvas by linear interpolation, so background detail is no finer than the frame.
DocumentPhotoCanvas::DocumentPhotoCanvas(int width, int height, PhotoBackground background, uint32_t seed,
                                         double baseLuma)
    : state_(new State{width, height, Rng(seed), {}, 0}) {
  Rng& rng = state_->rng;
  // Above four million pixels the canvas keeps the frame size: 2000 by 2000 is still supersampled,
  // but 2001 by 2000 is not.
  if (static_cast<long>(width) * height > kLargestSupersampledFrame) state_->supersampling = 1;
  // The colour is drawn even for wood, so the generator advances the same way for every
  // background. Wood then replaces it with a warm tone: blue 0.6, green 0.95 and red 1.3 times the
  // luma, each clamped.
  cv::Scalar base = colour(rng, baseLuma, baseLuma, 25);
  if (background == PhotoBackground::wood) {
    base = cv::Scalar(std::clamp(baseLuma * 0.6, 0.0, 255.0), std::clamp(baseLuma * 0.95, 0.0, 255.0),
                      std::clamp(baseLuma * 1.3, 0.0, 255.0), 255);
  }
  state_->backgroundLuma = luma(base);
  cv::Mat small(height, width, CV_8UC4, base);
  // Plain and cluttered get only soft blobs here; desk objects come from addDeskObjects.
  if (background == PhotoBackground::plain || background == PhotoBackground::cluttered) {
    drawSmoothBlobs(small, rng, 6, luma(base) - 15, luma(base) + 15, 0.4);
  } else if (isLinePattern(background)) {
    addLinePattern(small, background, rng);
  } else {
    addSurface(small, background, rng);
  }
  cv::resize(small, state_->canvas, cv::Size(width * state_->supersampling, height * state_->supersampling),
             0, 0, cv::INTER_LINEAR);
}

double DocumentPhotoCanvas::backgroundLuma() const {
  return state_->backgroundLuma;
}

// Draws count objects straight onto the supersampled canvas from their own generator, so the
// canvas's generator, and with it finish's degradation, is untouched. Positions and sizes are in
// canvas pixels. Stroke widths are multiplied by the supersampling so that they keep their width
// after reduction.
void DocumentPhotoCanvas::addDeskObjects(int count, uint32_t seed) {
  Rng rng(seed);
  const int ss = state_->supersampling;
  cv::Mat& canvas = state_->canvas;
  const int w = canvas.cols, h = canvas.rows, shorter = std::min(w, h);
  for (int i = 0; i < count; ++i) {
    const cv::Scalar c = colour(rng, 10, 245, 60);
    // Five kinds of object, each equally likely.
    switch (uniformInt(rng, 0, 4)) {
      case 0: {  // a keyboard or laptop reaching in from outside the frame
        const double slant = uniform(rng, -0.4, 0.4);
        const bool across = uniformInt(rng, 0, 1);
        const double a = slant + (across ? std::numbers::pi / 2 : 0);
        const double centreY = uniform(rng, 0, h);
        const bool fromLeft = uniformInt(rng, 0, 1);
        // The box's centre lies a tenth of the width outside the left or right edge, so only part
        // of it shows.
        const cv::Point2f centre(static_cast<float>(fromLeft ? -0.1 * w : 1.1 * w),
                                 static_cast<float>(centreY));
        const cv::RotatedRect box(centre,
                                  cv::Size2f(static_cast<float>(0.6 * w), static_cast<float>(0.5 * h)),
                                  static_cast<float>(a * 180 / std::numbers::pi));
        cv::Point2f v[4];
        box.points(v);
        std::vector<cv::Point> poly(v, v + 4);
        cv::fillConvexPoly(canvas, poly, c, cv::LINE_AA);
        // Twenty key positions are tried. Only those inside the box are drawn, and only they draw
        // a colour, so the number of draws varies from object to object.
        for (int k = 0; k < 20; ++k) {
          const int y = uniformInt(rng, 0, h), x = uniformInt(rng, 0, w);
          const cv::Point p(x, y);
          if (cv::pointPolygonTest(poly, p, false) > 0)
            cv::rectangle(canvas, cv::Rect(p, cv::Size(shorter / 30, shorter / 30)),
                          colour(rng, luma(c) - 40, luma(c) + 40, 10), cv::FILLED);
        }
        break;
      }
      case 1: {  // a mug seen from above
        const int thickness = uniformInt(rng, 4, 12) * ss,
                  radius = uniformInt(rng, shorter / 12, shorter / 6);
        const int y = uniformInt(rng, 0, h), x = uniformInt(rng, 0, w);
        cv::circle(canvas, cv::Point(x, y), radius, c, thickness, cv::LINE_AA);
        break;
      }
      case 2: {  // a scrap of paper or a sticky note, smaller than a document
        const double side = uniform(rng, 0.05, 0.15) * shorter;
        const double angle = uniform(rng, 0, 180), aspect = uniform(rng, 0.5, 1);
        const double y = uniform(rng, 0, h), x = uniform(rng, 0, w);
        const cv::RotatedRect box(cv::Point2f(static_cast<float>(x), static_cast<float>(y)),
                                  cv::Size2f(static_cast<float>(side), static_cast<float>(side * aspect)),
                                  static_cast<float>(angle));
        cv::Point2f v[4];
        box.points(v);
        std::vector<cv::Point> poly(v, v + 4);
        cv::fillConvexPoly(canvas, poly, colour(rng, 150, 250, 50), cv::LINE_AA);
        break;
      }
      case 3: {  // a cable
        const int y = uniformInt(rng, 0, h), x = uniformInt(rng, 0, w);
        std::vector<cv::Point> cable{cv::Point(x, y)};
        for (int k = 0; k < 12; ++k) {
          const int dy = uniformInt(rng, -shorter / 10, shorter / 10),
                    dx = uniformInt(rng, -shorter / 10, shorter / 10);
          cable.push_back(cable.back() + cv::Point(dx, dy));
        }
        cv::polylines(canvas, cable, false, c, uniformInt(rng, 2, 6) * ss, cv::LINE_AA);
        break;
      }
      default: {  // a pen
        const double a = uniform(rng, 0, std::numbers::pi), l = uniform(rng, 0.1, 0.3) * shorter;
        const int y = uniformInt(rng, 0, h), x = uniformInt(rng, 0, w);
        const cv::Point p(x, y);
        cv::line(canvas, p,
                 p + cv::Point(static_cast<int>(l * std::cos(a)), static_cast<int>(l * std::sin(a))), c,
                 uniformInt(rng, 3, 8) * ss, cv::LINE_AA);
      }
    }
  }
}

// Builds a desk whose luma the generator picks, 15 to 150 before the channel spread. Line
// patterns, wood and fabric are handled as in the other constructor. Textured and cluttered get
// blobs plus a striped grain, and plain stays flat. Cluttered also gets 12 to 30 small objects,
// drawn at frame size before upsampling.
DocumentPhotoCanvas::DocumentPhotoCanvas(int width, int height, PhotoBackground background, uint32_t seed)
    : state_(new State{width, height, Rng(seed), {}, 0}) {
  Rng& rng = state_->rng;
  // Tables and desks: mostly darker than paper, sometimes close to it.
  const cv::Scalar base = colour(rng, 15, 150, 30);
  state_->backgroundLuma = luma(base);
  cv::Mat small(height, width, CV_8UC4, base);
  // Checked after the base colour is drawn; the check takes no draws, so its place does not change
  // the photo.
  if (static_cast<long>(width) * height > kLargestSupersampledFrame) state_->supersampling = 1;
  if (isLinePattern(background)) {
    addLinePattern(small, background, rng);
  } else if (background == PhotoBackground::wood || background == PhotoBackground::fabric) {
    addSurface(small, background, rng);
  } else if (background != PhotoBackground::plain) {
    drawSmoothBlobs(small, rng, 10, luma(base) - 30, luma(base) + 30, 0.5);
    // Grain: stripes with noise, like wood or fabric.
    cv::Mat grain(height, width, CV_32F);
    const double angle = uniform(rng, 0, std::numbers::pi), period = uniform(rng, 3, 14);
    const double amplitude = uniform(rng, 4, 16);
    for (int y = 0; y < height; ++y) {
      float* row = grain.ptr<float>(y);
      for (int x = 0; x < width; ++x) {
        const double u = x * std::cos(angle) + y * std::sin(angle);
        // Stripes of the given period run along the angle. Their phase is wobbled by up to 3
        // radians through a slow sine of u/97, so they wave like grain.
        row[x] = static_cast<float>(amplitude *
                                    std::sin(2 * std::numbers::pi * u / period + 3 * std::sin(u / 97.0)));
      }
    }
    cv::Mat noise(height, width, CV_32F);
    noiseFrom(rng).fill(noise, cv::RNG::NORMAL, 0, amplitude / 2);
    grain += noise;
    addToColourChannels(small, grain);
  }
  if (background == PhotoBackground::cluttered) {
    // Pens, coins, scraps and scribbles, all smaller than a document.
    const int shorter = std::min(width, height);
    // count is drawn once, in the loop's initializer.
    for (int i = 0, count = uniformInt(rng, 12, 30); i < count; ++i) {
      const int y = uniformInt(rng, 0, height), x = uniformInt(rng, 0, width);
      const cv::Point p(x, y);
      const cv::Scalar c = colour(rng, 10, 245, 60);
      // Four kinds of object: a filled dot, a stroke, a small rotated box, or an eight-step
      // scribble.
      switch (uniformInt(rng, 0, 3)) {
        case 0:
          cv::circle(small, p, uniformInt(rng, shorter / 60, shorter / 14), c, cv::FILLED, cv::LINE_AA);
          break;
        case 1: {
          const double a = uniform(rng, 0, std::numbers::pi), l = uniform(rng, 0.05, 0.3) * shorter;
          cv::line(small, p,
                   p + cv::Point(static_cast<int>(l * std::cos(a)), static_cast<int>(l * std::sin(a))), c,
                   uniformInt(rng, 1, 6), cv::LINE_AA);
          break;
        }
        case 2: {
          const double angle = uniform(rng, 0, 180), boxHeight = uniform(rng, 0.03, 0.12) * shorter,
                       boxWidth = uniform(rng, 0.03, 0.12) * shorter;
          const cv::RotatedRect box(p,
                                    cv::Size2f(static_cast<float>(boxWidth), static_cast<float>(boxHeight)),
                                    static_cast<float>(angle));
          cv::Point2f v[4];
          box.points(v);
          std::vector<cv::Point> poly(v, v + 4);
          cv::fillConvexPoly(small, poly, c, cv::LINE_AA);
          break;
        }
        default: {
          std::vector<cv::Point> scribble{p};
          for (int k = 0; k < 8; ++k) {
            const int dy = uniformInt(rng, -20, 20), dx = uniformInt(rng, -20, 20);
            scribble.push_back(scribble.back() + cv::Point(dx, dy));
          }
          cv::polylines(small, scribble, false, c, 2, cv::LINE_AA);
        }
      }
    }
  }
  cv::resize(small, state_->canvas, cv::Size(width * state_->supersampling, height * state_->supersampling),
             0, 0, cv::INTER_LINEAR);
}

// state_ is owned by the canvas and freed here.
DocumentPhotoCanvas::~DocumentPhotoCanvas() {
  delete state_;
}

void DocumentPhotoCanvas::addDocument(const Corners& corners, DocumentShape shape, uint32_t seed) {
  // The styled overload with a default PageStyle.
  addDocument(corners, shape, seed, PageStyle{});
}

// Picks paper and renders the texture, applies the style, and builds a coverage mask, optionally
// curling texture and mask together. It then lays any shadow on the canvas, warps texture and mask
// to the corners, and blends. Corners are in frame units, in the clockwise order pageToCanvas
// expects. The shadow goes down first so the page covers its own part of it.
void DocumentPhotoCanvas::addDocument(const Corners& corners, DocumentShape shape, uint32_t seed,
                                      const PageStyle& style) {
  Rng rng(seed);
  const int ss = state_->supersampling;
  // Paper or card, kept apart from the background so that a person could see the outline.
  cv::Scalar paper;
  // A fixed paper luma spreads the channels by only 6. Otherwise the paper is redrawn until its
  // luma is at least 40 from the desk's, with a wider spread of hue for cards.
  if (style.paperLuma) {
    paper = colour(rng, *style.paperLuma, *style.paperLuma, 6);
  } else {
    do {
      paper = colour(rng, 150, 250, shape == DocumentShape::idCard ? 35 : 12);
    } while (std::abs(luma(paper) - state_->backgroundLuma) < 40);
  }
  cv::Mat page = pageTexture(shape, paper, rng);
  {
    // Style draws come from a second generator derived from the seed, which leaves rng's sequence
    // to the paper and the texture alone.
    Rng styleRng(seed ^ 0x5bd1e995u);
    const int shorter = std::min(page.cols, page.rows);
    // Bands and borders run along the page's edge, so like the paper they stay apart from the background.
    auto edgeColour = [&](double lo, double hi, double saturation) {
      cv::Scalar c;
      do {
        c = colour(styleRng, lo, hi, saturation);
      } while (std::abs(luma(c) - state_->backgroundLuma) < 25);
      return c;
    };
    if (style.topBand > 0) {
      cv::Scalar band;
      if (style.topBandLuma) {
        // Any hue, brought back to the luma asked for: a strong hue moves it far.
        band = colour(styleRng, *style.topBandLuma, *style.topBandLuma, 70);
        // Clamping can stop a channel from moving, so the shift is applied three times. Channels
        // 20, 150, 200 have luma about 150. Aiming at 100, the first pass clamps blue to 0 and
        // leaves about 103.4, the second gives about 100.4, and the third about 100.
        for (int pass = 0; pass < 3; ++pass) {
          const double shift = *style.topBandLuma - luma(band);
          for (int c = 0; c < 3; ++c) band[c] = std::clamp(band[c] + shift, 0.0, 255.0);
        }
      } else {
        band = edgeColour(40, 200, 90);
      }
      // The band spans the full width and topBand times the height from the top.
      cv::rectangle(page, cv::Rect(0, 0, page.cols, static_cast<int>(style.topBand * page.rows)), band,
                    cv::FILLED);
    }
    if (style.border > 0) {
      // The stroke width is border times the shorter side, at least 1. The rectangle is inset by
      // half of it so that the stroke ends at the page's edge.
      const int width = std::max(1, static_cast<int>(style.border * shorter));
      cv::rectangle(page, cv::Rect(width / 2, width / 2, page.cols - width, page.rows - width),
                    edgeColour(30, 180, 80), width);
    }
    if (style.printedFrame > 0) {
      const int margin = static_cast<int>(style.printedFrame * shorter);
      cv::rectangle(page, cv::Rect(margin, margin, page.cols - 2 * margin, page.rows - 2 * margin),
                    colour(styleRng, 20, 110, 40), std::max(2, shorter / 80));
    }
    if (style.glare > 0) {
      // Light reflected off a glossy card: a soft white spot anywhere on it.
      const double y = uniform(styleRng, 0.1, 0.9) * page.rows, x = uniform(styleRng, 0.1, 0.9) * page.cols;
      const double radius = uniform(styleRng, 0.15, 0.35) * shorter;
      for (int row = 0; row < page.rows; ++row) {
        uint8_t* p = page.ptr<uint8_t>(row);
        for (int col = 0; col < page.cols; ++col) {
          // d2 is the squared distance measured in radii. Beyond three radii (d2 above 9) the
          // weight exp(-d2) is below 0.0002, and the pixel is skipped. A channel moves toward 255
          // by glare times the weight: at the centre with glare 0.5, a channel of 100 becomes 177.
          const double d2 = ((col - x) * (col - x) + (row - y) * (row - y)) / (radius * radius);
          if (d2 > 9) continue;
          const double a = style.glare * std::exp(-d2);
          for (int c = 0; c < 3; ++c)
            p[4 * col + c] = static_cast<uint8_t>(p[4 * col + c] + a * (255 - p[4 * col + c]));
        }
      }
    }
  }
  cv::Mat mask(page.size(), CV_8UC1, cv::Scalar(255));
  if (shape == DocumentShape::idCard) {
    // Rounded corners of a card (3 mm of 86 mm).
    const int r = page.cols * 3 / 86;
    mask.setTo(0);
    // Two overlapping rectangles cover everything but the corners, and a circle in each corner
    // rounds them off.
    cv::rectangle(mask, cv::Rect(r, 0, page.cols - 2 * r, page.rows), 255, cv::FILLED);
    cv::rectangle(mask, cv::Rect(0, r, page.cols, page.rows - 2 * r), 255, cv::FILLED);
    for (cv::Point c : {cv::Point(r, r), cv::Point(page.cols - r - 1, r), cv::Point(r, page.rows - r - 1),
                        cv::Point(page.cols - r - 1, page.rows - r - 1)}) {
      cv::circle(mask, c, r, 255, cv::FILLED, cv::LINE_AA);
    }
  }
  if (style.curl > 0) {
    // The middles of the top and bottom edges lift and come in; the corners stay.
    cv::Mat mapX(page.size(), CV_32F), mapY(page.size(), CV_32F);
    for (int y = 0; y < page.rows; ++y) {
      float* mx = mapX.ptr<float>(y);
      float* my = mapY.ptr<float>(y);
      for (int x = 0; x < page.cols; ++x) {
        // in is how far the edge comes in at column x: zero at both ends, and curl times the
        // height at the middle.
        const double in = style.curl * page.rows * std::sin(std::numbers::pi * (x + 0.5) / page.cols);
        mx[x] = static_cast<float>(x);
        // Output row y samples the source stretched so that rows in to rows-in cover the whole
        // page. Near the edges the source row falls off the page, where the mask reads 0, so the
        // edge comes in. With curl 0.01 and 1188 rows, in is about 11.9 at the middle, and output
        // row 0 reads source row about -12.
        my[x] = static_cast<float>((y + 0.5 - in) * page.rows / (page.rows - 2 * in) - 0.5);
      }
    }
    cv::remap(page, page, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // The texture replicates its border while the mask reads 0 outside, so only the mask decides
    // what is cut away.
    cv::remap(mask, mask, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  }
  if (style.shadowDarkness > 0) {
    // A soft shadow beside the page, from light falling at a slant.
    cv::Mat shade(state_->canvas.size(), CV_32F, cv::Scalar(0));
    std::vector<cv::Point> poly;
    // The page's corners moved right by the offset and down by 0.7 of it, in canvas pixels.
    for (const auto& p : corners)
      poly.emplace_back(static_cast<int>((p.x + style.shadowOffset) * ss),
                        static_cast<int>((p.y + 0.7 * style.shadowOffset) * ss));
    cv::fillConvexPoly(shade, poly, cv::Scalar(style.shadowDarkness));
    // The blur sigma is 0.8 of the offset in canvas pixels, at least 1.
    cv::GaussianBlur(shade, shade, cv::Size(0, 0), std::max(1.0, 0.8 * style.shadowOffset * ss));
    for (int y = 0; y < shade.rows; ++y) {
      uint8_t* out = state_->canvas.ptr<uint8_t>(y);
      const float* d = shade.ptr<float>(y);
      for (int x = 0; x < shade.cols; ++x) {
        if (d[x] <= 0) continue;
        // A darkness d multiplies the colour by 1 - d; alpha is left as it is.
        for (int c = 0; c < 3; ++c) out[4 * x + c] = static_cast<uint8_t>(out[4 * x + c] * (1 - d[x]));
      }
    }
  }
  cv::Rect box;
  {
    // The bounding box of the corners in canvas pixels, widened by 2 for the anti-aliased edge and
    // cut to the canvas. A page wholly outside the canvas gives an empty box, and nothing is
    // drawn.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& p : corners)
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    box = cv::Rect(
        cv::Point(static_cast<int>(std::floor(x0 * ss)) - 2, static_cast<int>(std::floor(y0 * ss)) - 2),
        cv::Point(static_cast<int>(std::ceil(x1 * ss)) + 2, static_cast<int>(std::ceil(y1 * ss)) + 2));
    box &= cv::Rect(0, 0, state_->canvas.cols, state_->canvas.rows);
  }
  if (box.empty()) return;
  // Warps only into the box: the shift makes the box's top-left the warp's origin.
  const cv::Matx33d shift(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
  const cv::Matx33d transform = shift * pageToCanvas(page.size(), corners, ss);
  cv::Mat warped, warpedMask;
  // The transform maps texture to canvas, so warpPerspective inverts it to sample. The mask reads
  // 0 beyond the page, which keeps pixels there from being covered.
  cv::warpPerspective(page, warped, transform, box.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::warpPerspective(mask, warpedMask, transform, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  cv::Mat roi = state_->canvas(box);
  for (int y = 0; y < roi.rows; ++y) {
    uint8_t* out = roi.ptr<uint8_t>(y);
    const uint8_t* in = warped.ptr<uint8_t>(y);
    const uint8_t* m = warpedMask.ptr<uint8_t>(y);
    for (int x = 0; x < roi.cols; ++x) {
      const int a = m[x];
      for (int c = 0; c < 3; ++c)
        out[4 * x + c] = static_cast<uint8_t>((in[4 * x + c] * a + out[4 * x + c] * (255 - a) + 127) / 255);
    }
  }
}

// Fills the quad with one opaque colour, with no texture or mask. Corners in frame units become
// canvas pixel-centre coordinates in fixed point with 4 fractional bits. With supersampling 2, x =
// 10 gives (20 - 0.5) × 16 = 312.
void DocumentPhotoCanvas::addPlainQuad(const Corners& corners, platform::BGRA c) {
  std::vector<cv::Point> poly;
  constexpr int kShift = 4;  // subpixel bits
  for (const auto& p : corners) {
    poly.emplace_back(static_cast<int>(std::lround((p.x * state_->supersampling - 0.5) * (1 << kShift))),
                      static_cast<int>(std::lround((p.y * state_->supersampling - 0.5) * (1 << kShift))));
  }
  cv::fillConvexPoly(state_->canvas, poly, cv::Scalar(c.b, c.g, c.r, 255), cv::LINE_AA, kShift);
}

// Paints a thumb across the page's side from corners[side] to the next corner, at fraction at
// along it, reaching depth times the page's shorter side inward. The thumb is a capsule around a
// segment that runs from its tip out past the frame, so it always leaves the frame. Its colours
// and lean come from seed.
void DocumentPhotoCanvas::addThumb(const Corners& corners, int side, double at, double depth, uint32_t seed) {
  Rng rng(seed);
  const int ss = state_->supersampling;
  const auto& a = corners[static_cast<size_t>(side % 4)];
  const auto& b = corners[static_cast<size_t>((side + 1) % 4)];
  const cv::Point2d along =
      cv::Point2d(b.x - a.x, b.y - a.y) / std::max(1e-9, std::hypot(b.x - a.x, b.y - a.y));
  // Corners run clockwise on screen (y down), so the page lies to the right of each side.
  const cv::Point2d inward(-along.y, along.x);
  // shorter is the lesser of the first two sides, as they appear in the frame.
  const double shorter = std::min(std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y),
                                  std::hypot(corners[2].x - corners[1].x, corners[2].y - corners[1].y));
  // About 20 mm across on a 54 mm card.
  const double radius = uniform(rng, 0.15, 0.2) * shorter * ss;
  const cv::Point2d crossing((a.x + (b.x - a.x) * at) * ss, (a.y + (b.y - a.y) * at) * ss);
  // The segment the thumb is drawn around: from inside its tip out past the frame.
  const cv::Point2d tip = crossing + inward * (depth * shorter * ss - radius);
  // reach is twice the canvas's width plus height, which puts the far end well outside the canvas.
  const double reach = 2.0 * (state_->canvas.cols + state_->canvas.rows);
  const double lean = uniform(rng, -0.25, 0.25);
  // out points away from the page, leaned along the side by up to 0.25 radians either way.
  const cv::Point2d out = -inward * std::cos(lean) + along * std::sin(lean);
  const cv::Point2d far = tip + out * reach;
  // Skin from pale to dark, warm.
  const double tone = uniform(rng, 70, 225);
  // One draw a statement: the order of a call's arguments is the compiler's choice, and every build must
  // draw the same photo. This is the order the photos were first drawn in.
  const double red = std::min(255.0, tone * uniform(rng, 1.05, 1.2));
  const double green = tone * uniform(rng, 0.8, 0.9);
  const double blue = tone * uniform(rng, 0.62, 0.78);
  const cv::Scalar skin(blue, green, red);
  // The nail lies halfway between the skin and a pale pink-white.
  const cv::Scalar nail = skin * 0.5 + cv::Scalar(235, 225, 240) * 0.5;
  const double shadowShift = uniform(rng, 0.1, 0.3) * radius;
  // From a point to the thumb's middle line.
  auto distance = [&](cv::Point2d p) {
    const cv::Point2d d = far - tip;
    // The projection onto the segment is clamped to its ends, so the distance is to the segment's
    // nearest point.
    const double t = std::clamp((p - tip).dot(d) / d.dot(d), 0.0, 1.0);
    return std::hypot(p.x - (tip.x + d.x * t), p.y - (tip.y + d.y * t));
  };
  cv::Mat& canvas = state_->canvas;
  for (int y = 0; y < canvas.rows; ++y) {
    uint8_t* row = canvas.ptr<uint8_t>(y);
    for (int x = 0; x < canvas.cols; ++x) {
      const cv::Point2d p(x + 0.5, y + 0.5);
      // A soft shadow on what lies under the thumb's side, away from the light.
      const double shadowed = distance(p - inward * shadowShift);
      const double d = distance(p);
      if (d >= radius) {
        // Outside the thumb, pixels within 1.3 radii of the shifted segment darken, reaching 35 %
        // at 0.6 radii further in. At exactly one radius the weight is 0.5, so the pixel darkens
        // by 17.5 %.
        if (shadowed < radius * 1.3) {
          const double darken = 0.35 * std::clamp((radius * 1.3 - shadowed) / (0.6 * radius), 0.0, 1.0);
          for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<uint8_t>(row[4 * x + c] * (1 - darken));
        }
        continue;
      }
      // Rounder than flat: lit in the middle, darker towards its sides.
      const double across = d / radius;
      // shade is 1 on the middle line and falls to 0.7 at the thumb's side.
      const double shade = 0.7 + 0.3 * std::sqrt(std::max(0.0, 1 - across * across));
      cv::Scalar colour = skin * shade;
      const double fromTip = (p - tip).dot(out);
      // Along out, the nail runs from 0.7 radii before the tip's centre (toward the rounded end)
      // to 0.9 radii after it, and lies within 0.6 of the radius of the middle line.
      if (fromTip > -0.7 * radius && fromTip < 0.9 * radius && across < 0.6) colour = nail * shade;
      const double edge = std::clamp(radius - d, 0.0, 1.0);  // a pixel's anti-aliasing
      for (int c = 0; c < 3; ++c)
        row[4 * x + c] =
            static_cast<uint8_t>(std::clamp(colour[c] * edge + row[4 * x + c] * (1 - edge), 0.0, 255.0));
    }
  }
}

// Reduces the canvas to the frame by area averaging, which produces the anti-aliasing. Degrading
// continues the canvas generator, so it depends only on the constructor's seed. It adds a
// brightness ramp and grey noise, an optional blur, and a JPEG round trip.
platform::Image DocumentPhotoCanvas::finish(bool degrade) {
  cv::Mat frame;
  cv::resize(state_->canvas, frame, cv::Size(state_->width, state_->height), 0, 0, cv::INTER_AREA);
  if (degrade) {
    Rng& rng = state_->rng;
    // Light falling off across the frame.
    cv::Mat light(frame.size(), CV_32F);
    const double angle = uniform(rng, 0, 2 * std::numbers::pi), strength = uniform(rng, 0.0, 0.35);
    for (int y = 0; y < frame.rows; ++y) {
      float* row = light.ptr<float>(y);
      for (int x = 0; x < frame.cols; ++x) {
        const double u =
            ((x - frame.cols / 2.0) * std::cos(angle) + (y - frame.rows / 2.0) * std::sin(angle)) /
            std::max(frame.cols, frame.rows);
        // u is the position along angle divided by the longer side, running from about -0.5 to
        // 0.5. Brightness therefore falls from 1 by up to about strength across the frame.
        row[x] = static_cast<float>(1.0 - strength * (u + 0.5));
      }
    }
    cv::Mat noise(frame.size(), CV_32F);
    cv::RNG noiseRng = noiseFrom(rng);
    // One noise plane serves all three channels, so the noise is grey; its sigma is 0.5 to 5
    // levels.
    noiseRng.fill(noise, cv::RNG::NORMAL, 0, uniform(rng, 0.5, 5.0));
    std::vector<cv::Mat> channels;
    cv::split(frame, channels);
    for (int c = 0; c < 3; ++c) {
      cv::Mat f;
      channels[static_cast<size_t>(c)].convertTo(f, CV_32F);
      f = f.mul(light) + noise;
      f.convertTo(channels[static_cast<size_t>(c)], CV_8U);
    }
    cv::merge(channels, frame);
    const double sigma = uniform(rng, 0.0, 1.3) * std::max(frame.cols, frame.rows) / 640.0;
    // The blur scales with the frame size, and a sigma of 0.3 pixels or less is skipped.
    if (sigma > 0.3) cv::GaussianBlur(frame, frame, cv::Size(0, 0), sigma);
    std::vector<uint8_t> jpeg;
    cv::Mat bgr;
    cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
    cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, uniformInt(rng, 55, 92)});
    // JPEG has no alpha. The frame is encoded as BGR at quality 55 to 92, decoded, and given an
    // opaque alpha again.
    cv::cvtColor(cv::imdecode(jpeg, cv::IMREAD_COLOR), frame, cv::COLOR_BGR2BGRA);
  }
  return platform::imageFromMat(frame);
}

namespace {

// A page in 3-D seen through a pinhole camera: tilted about an axis, turned in its plane; unit width.
Corners projectedPage(double aspect, double tilt, double axis, double turn, double focal) {
  // A page of unit width and height aspect, centred at the origin, is first turned in its plane.
  // It is then rotated by tilt about axis, which lies in the page plane (Rodrigues' formula, with
  // K the cross-product matrix). Finally it is set 1.6 units in front of the camera and projected
  // with focal in pixels. The corners come out around 0,0, and callers scale and shift them into
  // the frame.
  cv::Matx33d in(std::cos(turn), -std::sin(turn), 0, std::sin(turn), std::cos(turn), 0, 0, 0, 1);
  cv::Vec3d k(std::cos(axis), std::sin(axis), 0);
  cv::Matx33d K(0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0);
  cv::Matx33d tiltRotation = cv::Matx33d::eye() + std::sin(tilt) * K + (1 - std::cos(tilt)) * K * K;
  const cv::Matx33d rotation = tiltRotation * in;
  const double halfW = 0.5, halfH = 0.5 * aspect;
  const cv::Vec3d local[4] = {{-halfW, -halfH, 0}, {halfW, -halfH, 0}, {halfW, halfH, 0}, {-halfW, halfH, 0}};
  Corners corners;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Vec3d p = rotation * local[i] + cv::Vec3d(0, 0, 1.6);
    corners[i] = {focal * p[0] / p[2], focal * p[1] / p[2]};
  }
  return corners;
}

struct Bounds {
  // The bounds start infinite and inverted, so the first point sets every side.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};
Bounds boundsOf(const Corners& corners) {
  Bounds b;
  for (const auto& p : corners)
    b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y), b.x1 = std::max(b.x1, p.x),
    b.y1 = std::max(b.y1, p.y);
  return b;
}

// Stored pixels for an upright picture shown with an EXIF orientation (1, 3, 6 or 8).
platform::Image storedTurned(const platform::Image& upright, int orientation) {
  // The upright picture is stored turned the opposite way to its orientation, so applying the
  // orientation gives it back upright. With orientation 6, an upright 2000 by 3000 picture is
  // stored as 3000 by 2000 pixels.
  if (orientation == 1) return upright;
  cv::Mat stored;
  const cv::Mat view = platform::matView(upright);
  if (orientation == 3) cv::rotate(view, stored, cv::ROTATE_180);
  // 6: shown turned clockwise, so stored turned the other way; 8 the opposite.
  if (orientation == 6) cv::rotate(view, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
  if (orientation == 8) cv::rotate(view, stored, cv::ROTATE_90_CLOCKWISE);
  return platform::imageFromMat(stored, 1.0, platform::orientationFromExif(orientation));
}

// Photos nearer to real shots: EXIF orientation on large frames, five shapes and backgrounds, and
// desk clutter. The page either fills the frame or is placed at a drawn size, and styles such as
// bands, borders, curl and shadow are all named in the label.
DocumentPhoto makePhotoLikeDocumentPhoto(const DocumentPhotoOptions& options, uint32_t seed) {
  // The seed is mixed with a fixed value, so this mode draws a different stream from the basic
  // mode for the same seed.
  Rng rng(seed ^ 0x9e3779b9u);
  constexpr int kOrientations[] = {1, 6, 3, 8};
  const int orientation =
      std::max(options.width, options.height) >= 2000 ? kOrientations[uniformInt(rng, 0, 3)] : 1;
  const bool swapped = orientation == 6 || orientation == 8;
  // For orientations 6 and 8 the upright picture is drawn with width and height swapped, and
  // storedTurned brings it back to the requested size.
  const int width = swapped ? options.height : options.width,
            height = swapped ? options.width : options.height;
  const auto background = static_cast<PhotoBackground>(uniformInt(rng, 0, 4));
  // Only with a document: in about one photo of five the desk is pale and the paper a little
  // brighter than it.
  const bool whiteOnWhite = options.withDocument && uniform(rng, 0, 1) < 0.2;
  const double deskLuma = whiteOnWhite ? uniform(rng, 175, 215) : uniform(rng, 20, 170);
  DocumentPhotoCanvas canvas(width, height, background, seed * 7919u + 3, deskLuma);
  const bool busy = background == PhotoBackground::cluttered || uniform(rng, 0, 1) < 0.3;
  // Fewer objects (6 to 14) when a document must stay in view, and up to 24 without one.
  if (busy) canvas.addDeskObjects(uniformInt(rng, 6, options.withDocument ? 14 : 24), seed * 13u + 5);
  DocumentPhoto photo;
  char label[200];
  if (!options.withDocument) {
    photo.image = storedTurned(canvas.finish(), orientation);
    std::snprintf(label, sizeof label, "none/%s%s exif %d", toString(background), busy ? " busy" : "",
                  orientation);
    photo.label = label;
    return photo;
  }
  const auto shape = static_cast<DocumentShape>(uniformInt(rng, 0, 4));
  const cv::Size texture = textureSize(shape);
  const double aspect = static_cast<double>(texture.height) / texture.width;
  const bool fills = uniform(rng, 0, 1) < 0.45;
  // People filling the frame with a page hold it about square to the frame.
  const double tilt = uniform(rng, 0, fills ? 15 : options.maximumTiltDegrees) * std::numbers::pi / 180;
  const double axis = uniform(rng, 0, 2 * std::numbers::pi);
  double turn = uniform(rng, -std::numbers::pi, std::numbers::pi);
  if (fills) {
    const bool portraitPage = aspect > 1, portraitFrame = height > width;
    const double slant = uniform(rng, -0.12, 0.12);
    const bool upsideDown = uniformInt(rng, 0, 1);
    // A page that fills the frame is turned to lie along it. It gets a quarter turn when page and
    // frame differ in orientation, half a turn when upside down, and up to 0.12 radians of slant.
    turn = slant + (portraitPage == portraitFrame ? 0 : std::numbers::pi / 2) +
           (upsideDown ? std::numbers::pi : 0);
  }
  // focal is 0.8 to 1.4 times the width. The corners still lie around 0,0 and are sized and moved
  // next.
  Corners corners = projectedPage(aspect, tilt, axis, turn, width * uniform(rng, 0.8, 1.4));
  double size = 0;
  if (fills) {
    // 60 to 95 % of the frame across its tighter direction, corners near or on the frame's edge.
    const double share = uniform(rng, 0.6, 0.95);
    const Bounds b = boundsOf(corners);
    // Scales the bounding box to take share of the tighter direction. A 1000 by 800 frame, share
    // 0.8 and a box 1 by 1 give a box of 640.
    const double factor = share * std::min(width / (b.x1 - b.x0), height / (b.y1 - b.y0));
    for (auto& p : corners) p = {p.x * factor, p.y * factor};
    const Bounds f = boundsOf(corners);
    // The offsets keep the box inside the frame: its left edge can go from 0 to the width minus
    // the box's width.
    const double dx = uniform(rng, -f.x0, width - f.x1), dy = uniform(rng, -f.y0, height - f.y1);
    for (auto& p : corners) p = {p.x + dx, p.y + dy};
    size = share;
  } else {
    size = uniform(rng, options.minimumSize, options.maximumSize);
    const double shorter = std::min(width, height), margin = 0.02 * shorter;
    // Each attempt scales the corners so that the longer of the first two sides is size times the
    // frame's shorter side. The scale is taken from the current length, so repeating it only
    // resets the size. A box too big for the frame less its 2 % margins shrinks size by 5 % and
    // tries again. After 41 attempts the box is placed as it is.
    for (int attempt = 0;; ++attempt) {
      const double longer = std::max(std::hypot(corners[0].x - corners[1].x, corners[0].y - corners[1].y),
                                     std::hypot(corners[1].x - corners[2].x, corners[1].y - corners[2].y));
      const double factor = size * shorter / longer;
      for (auto& p : corners) p = {p.x * factor, p.y * factor};
      const Bounds b = boundsOf(corners);
      if ((b.x1 - b.x0 <= width - 2 * margin && b.y1 - b.y0 <= height - 2 * margin) || attempt > 40) {
        // The max keeps the range from running backwards when the box is wider than the space
        // between the margins.
        const double dx = uniform(rng, margin - b.x0, std::max(margin - b.x0, width - margin - b.x1));
        const double dy = uniform(rng, margin - b.y0, std::max(margin - b.y0, height - margin - b.y1));
        for (auto& p : corners) p = {p.x + dx, p.y + dy};
        break;
      }
      size *= 0.95;
    }
  }
  DocumentPhotoCanvas::PageStyle style;
  std::string look;
  if (whiteOnWhite) {
    // White-on-white paper is 15 to 35 above the desk's luma, and at most 250.
    style.paperLuma = std::min(250.0, canvas.backgroundLuma() + uniform(rng, 15, 35));
    look += " white-on-white";
  }
  if ((shape == DocumentShape::idCard || shape == DocumentShape::passport) && uniform(rng, 0, 1) < 0.5) {
    style.topBand = uniform(rng, 0.12, 0.3);
    look += " band";
  }
  if (shape != DocumentShape::form && uniform(rng, 0, 1) < 0.3) {
    style.border = uniform(rng, 0.02, 0.06);
    look += " border";
  }
  if (shape == DocumentShape::banknote || (shape == DocumentShape::a4 && uniform(rng, 0, 1) < 0.3)) {
    style.printedFrame = uniform(rng, 0.03, 0.08);
    look += " frame";
  }
  // Cards stay flat; other shapes curl with probability 0.4.
  if (shape != DocumentShape::idCard && uniform(rng, 0, 1) < 0.4) {
    style.curl = uniform(rng, 0.002, 0.01);
    look += " curl";
  }
  if (uniform(rng, 0, 1) < 0.4) {
    // The shadow offset is in frame pixels, 0.5 to 3 % of the shorter side.
    style.shadowOffset = uniform(rng, 0.005, 0.03) * std::min(width, height);
    style.shadowDarkness = uniform(rng, 0.15, 0.45);
    look += " shadow";
  }
  canvas.addDocument(corners, shape, seed * 31u + 11, style);
  photo.image = storedTurned(canvas.finish(), orientation);
  photo.corners = corners;
  // The label holds shape/background, the busy and style tags, the size, tilt and turn in degrees,
  // and the orientation.
  std::snprintf(label, sizeof label, "%s/%s%s%s size %.2f tilt %.0f turn %.0f exif %d", toString(shape),
                toString(background), busy ? " busy" : "", look.c_str(), size, tilt * 180 / std::numbers::pi,
                turn * 180 / std::numbers::pi, orientation);
  photo.label = label;
  return photo;
}

// Cards and passports on desks that often carry tiles or squared or ruled paper. Frames without a
// document mostly show those patterns. A held card gets one or two thumbs.
DocumentPhoto makeCardsAndGridsPhoto(const DocumentPhotoOptions& options, uint32_t seed) {
  // The seed is mixed with a value of its own, so this mode's stream differs from the other modes'
  // for the same seed.
  Rng rng(seed ^ 0x85ebca6bu);
  constexpr int kOrientations[] = {1, 6, 3, 8};
  const int orientation =
      std::max(options.width, options.height) >= 2000 ? kOrientations[uniformInt(rng, 0, 3)] : 1;
  const bool swapped = orientation == 6 || orientation == 8;
  const int width = swapped ? options.height : options.width,
            height = swapped ? options.width : options.height;
  // Frames without a document show the repeated patterns that could be taken for one.
  constexpr PhotoBackground kWithCard[] = {
      PhotoBackground::plain, PhotoBackground::textured, PhotoBackground::wood, PhotoBackground::fabric,
      PhotoBackground::tiles, PhotoBackground::tiles,    PhotoBackground::grid, PhotoBackground::ruled};
  constexpr PhotoBackground kEmpty[] = {PhotoBackground::tiles, PhotoBackground::tiles,
                                        PhotoBackground::grid,  PhotoBackground::ruled,
                                        PhotoBackground::plain, PhotoBackground::wood};
  // Tiles appear twice in each pool, so they are drawn twice as often as any other entry.
  const auto background =
      options.withDocument ? kWithCard[uniformInt(rng, 0, 7)] : kEmpty[uniformInt(rng, 0, 5)];
  // Squared and ruled paper is pale; tiles come in every shade.
  const double deskLuma = background == PhotoBackground::grid || background == PhotoBackground::ruled
                              ? uniform(rng, 185, 235)
                          : background == PhotoBackground::tiles ? uniform(rng, 30, 210)
                                                                 : uniform(rng, 20, 170);
  DocumentPhotoCanvas canvas(width, height, background, seed * 7919u + 5, deskLuma);
  DocumentPhoto photo;
  char label[200];
  if (!options.withDocument) {
    photo.image = storedTurned(canvas.finish(), orientation);
    std::snprintf(label, sizeof label, "none/%s exif %d", toString(background), orientation);
    photo.label = label;
    return photo;
  }
  const auto shape = uniformInt(rng, 0, 1) == 0 ? DocumentShape::idCard : DocumentShape::passport;
  const cv::Size texture = textureSize(shape);
  const double aspect = static_cast<double>(texture.height) / texture.width;
  // Tilt is up to 25 degrees.
  const double tilt = uniform(rng, 0, 25) * std::numbers::pi / 180;
  const double axis = uniform(rng, 0, 2 * std::numbers::pi);
  const double turn = uniform(rng, -std::numbers::pi, std::numbers::pi);
  Corners corners = projectedPage(aspect, tilt, axis, turn, width * uniform(rng, 0.8, 1.4));
  // A card in the middle part of the frame, its longer side 30 to 80 % of the frame's shorter side.
  double size = uniform(rng, 0.3, 0.8);
  const double shorter = std::min(width, height);
  // Here the box is measured before scaling, and the corners are scaled only once a size fits
  // within 90 % of the frame, or after 41 attempts. The card is then placed between 5 % and 95 %
  // of each direction.
  for (int attempt = 0;; ++attempt) {
    const Bounds b = boundsOf(corners);
    const double longer = std::max(std::hypot(corners[0].x - corners[1].x, corners[0].y - corners[1].y),
                                   std::hypot(corners[1].x - corners[2].x, corners[1].y - corners[2].y));
    const double factor = size * shorter / longer;
    const double spanX = (b.x1 - b.x0) * factor, spanY = (b.y1 - b.y0) * factor;
    if ((spanX <= 0.9 * width && spanY <= 0.9 * height) || attempt > 40) {
      for (auto& p : corners) p = {p.x * factor, p.y * factor};
      const Bounds f = boundsOf(corners);
      const double dx = uniform(rng, 0.05 * width - f.x0, std::max(0.05 * width - f.x0, 0.95 * width - f.x1));
      const double dy =
          uniform(rng, 0.05 * height - f.y0, std::max(0.05 * height - f.y0, 0.95 * height - f.y1));
      for (auto& p : corners) p = {p.x + dx, p.y + dy};
      break;
    }
    size *= 0.95;
  }
  DocumentPhotoCanvas::PageStyle style;
  std::string look;
  // A pale card, apart from the desk.
  double paper = 0;
  // Paper luma is 160 to 245, redrawn until it is at least 30 from the desk's.
  do {
    paper = uniform(rng, 160, 245);
  } while (std::abs(paper - canvas.backgroundLuma()) < 30);
  style.paperLuma = paper;
  if (uniform(rng, 0, 1) < 0.6) {
    // A header band darker than the card, of any colour, seen against the desk by a person.
    style.topBand = uniform(rng, 0.12, 0.3);
    double band = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      // The band lies from 25 up to 50 below the paper, at most 140. With paper at least 160, the
      // upper end is at least 110, so the range is never empty. If all 100 draws land within 20 of
      // the desk, the last one is kept.
      band = uniform(rng, 25, std::min(paper - 50, 140.0));
      if (std::abs(band - canvas.backgroundLuma()) >= 20) break;
    }
    style.topBandLuma = band;
    look += " band";
  }
  if (uniform(rng, 0, 1) < 0.3) {
    style.glare = uniform(rng, 0.3, 0.7);
    look += " glare";
  }
  if (uniform(rng, 0, 1) < 0.25) {
    style.shadowOffset = uniform(rng, 0.005, 0.02) * shorter;
    style.shadowDarkness = uniform(rng, 0.15, 0.4);
    look += " shadow";
  }
  canvas.addDocument(corners, shape, seed * 31u + 13, style);
  if (options.held) {
    // Its own draws, so that the card and the desk are those of the same photo unheld.
    Rng hand(seed ^ 0x27d4eb2fu);
    // One side gets the first thumb; with probability one third, a second thumb goes on the
    // opposite side, (side + 2) % 4.
    const int side = uniformInt(hand, 0, 3);
    const bool two = uniform(hand, 0, 1) < 1.0 / 3;
    // One draw a statement, in the order the photos were first drawn in: a call's arguments would be
    // drawn in the compiler's order.
    const double depth = uniform(hand, 0.1, 0.3);
    const double at = uniform(hand, 0.2, 0.8);
    // Each thumb has its own seed.
    canvas.addThumb(corners, side, at, depth, seed * 17u + 3);
    if (two) {
      const double otherDepth = uniform(hand, 0.1, 0.3);
      const double otherAt = uniform(hand, 0.2, 0.8);
      canvas.addThumb(corners, (side + 2) % 4, otherAt, otherDepth, seed * 19u + 7);
    }
    look += two ? " two thumbs" : " thumb";
  }
  photo.image = storedTurned(canvas.finish(), orientation);
  photo.corners = corners;
  std::snprintf(label, sizeof label, "%s/%s%s size %.2f tilt %.0f turn %.0f exif %d", toString(shape),
                toString(background), look.c_str(), size, tilt * 180 / std::numbers::pi,
                turn * 180 / std::numbers::pi, orientation);
  photo.label = label;
  return photo;
}

}  // namespace

// Chooses the mode: cards and grids first, then photo-like, and otherwise the basic mode below.
// The basic mode uses PhotoBackground and DocumentShape values 0 to 2, with no orientation,
// clutter or style.
DocumentPhoto makeDocumentPhoto(const DocumentPhotoOptions& options, uint32_t seed) {
  if (options.cardsAndGrids) return makeCardsAndGridsPhoto(options, seed);
  if (options.photoLike) return makePhotoLikeDocumentPhoto(options, seed);
  Rng rng(seed);
  const auto background = static_cast<PhotoBackground>(uniformInt(rng, 0, 2));
  DocumentPhotoCanvas canvas(options.width, options.height, background, seed * 7919u + 1);
  DocumentPhoto photo;
  if (!options.withDocument) {
    photo.image = canvas.finish();
    photo.label = std::string("none/") + toString(background);
    return photo;
  }
  const auto shape = static_cast<DocumentShape>(uniformInt(rng, 0, 2));
  const cv::Size texture = textureSize(shape);
  const double aspect = static_cast<double>(texture.height) / texture.width;

  // A page in 3-D seen through a pinhole camera: tilted about a random axis, turned in its plane.
  const double tilt = uniform(rng, 0, options.maximumTiltDegrees) * std::numbers::pi / 180;
  const double axis = uniform(rng, 0, 2 * std::numbers::pi);
  const double turn = uniform(rng, -std::numbers::pi, std::numbers::pi);
  // The projection below is the same as projectedPage's, with the focal length taken from the
  // requested width.
  const double focal = options.width * uniform(rng, 0.8, 1.4);
  cv::Matx33d in(std::cos(turn), -std::sin(turn), 0, std::sin(turn), std::cos(turn), 0, 0, 0, 1);
  cv::Vec3d k(std::cos(axis), std::sin(axis), 0);
  cv::Matx33d K(0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0);
  cv::Matx33d tiltRotation = cv::Matx33d::eye() + std::sin(tilt) * K + (1 - std::cos(tilt)) * K * K;
  const cv::Matx33d rotation = tiltRotation * in;
  const double halfW = 0.5, halfH = 0.5 * aspect;
  const cv::Vec3d local[4] = {{-halfW, -halfH, 0}, {halfW, -halfH, 0}, {halfW, halfH, 0}, {-halfW, halfH, 0}};
  Corners corners;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Vec3d p = rotation * local[i] + cv::Vec3d(0, 0, 1.6);
    corners[i] = {focal * p[0] / p[2], focal * p[1] / p[2]};
  }
  // Size: the longer of the two mean lengths of opposite sides.
  auto longestSide = [&] {
    auto side = [&](size_t i) {
      return std::hypot(corners[i].x - corners[(i + 1) % 4].x, corners[i].y - corners[(i + 1) % 4].y);
    };
    return std::max((side(0) + side(2)) / 2, (side(1) + side(3)) / 2);
  };
  // The same fitting loop as in the photo-like mode, except that the size measure is the longer of
  // the mean opposite sides.
  double size = uniform(rng, options.minimumSize, options.maximumSize);
  const double shorter = std::min(options.width, options.height);
  const double margin = 0.02 * shorter;
  for (int attempt = 0;; ++attempt) {
    const double factor = size * shorter / longestSide();
    for (auto& p : corners) p = {p.x * factor, p.y * factor};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& p : corners)
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    if ((x1 - x0 <= options.width - 2 * margin && y1 - y0 <= options.height - 2 * margin) || attempt > 40) {
      const double dx = uniform(rng, margin - x0, std::max(margin - x0, options.width - margin - x1));
      const double dy = uniform(rng, margin - y0, std::max(margin - y0, options.height - margin - y1));
      for (auto& p : corners) p = {p.x + dx, p.y + dy};
      break;
    }
    size *= 0.95;
  }
  canvas.addDocument(corners, shape, seed * 31u + 7);
  photo.image = canvas.finish();
  photo.corners = corners;
  char label[160];
  std::snprintf(label, sizeof label, "%s/%s size %.2f tilt %.0f turn %.0f", toString(shape),
                toString(background), size, tilt * 180 / std::numbers::pi, turn * 180 / std::numbers::pi);
  photo.label = label;
  return photo;
}

// The first withDocument photos have a document and the rest do not. Each is made by
// makeDocumentPhotoOfSet, so any single photo can be regenerated from its index alone.
std::vector<DocumentPhoto> makeDocumentPhotoSet(int width, int height, int withDocument, int withoutDocument,
                                                uint32_t seed, bool photoLike) {
  std::vector<DocumentPhoto> set;
  for (int i = 0; i < withDocument + withoutDocument; ++i)
    set.push_back(makeDocumentPhotoOfSet(width, height, withDocument, seed, photoLike, i));
  return set;
}

DocumentPhoto makeDocumentPhotoOfSet(int width, int height, int withDocument, uint32_t seed, bool photoLike,
                                     int index) {
  DocumentPhotoOptions options;
  options.width = width;
  options.height = height;
  options.photoLike = photoLike;
  options.withDocument = index < withDocument;
  // Photo seeds step by 104729 per index and wrap modulo 2^32, as unsigned arithmetic does.
  return makeDocumentPhoto(options, seed + static_cast<uint32_t>(index) * 104729u);
}

DocumentPhoto makeCardsAndGridsPhotoOfSet(int width, int height, int withDocument, uint32_t seed, int index) {
  DocumentPhotoOptions options;
  options.width = width;
  options.height = height;
  options.cardsAndGrids = true;
  options.withDocument = index < withDocument;
  return makeDocumentPhoto(options, seed + static_cast<uint32_t>(index) * 104729u);
}

// Seeded like the other set helpers, in cards-and-grids mode with thumbs.
DocumentPhoto makeHeldCardPhotoOfSet(int width, int height, uint32_t seed, int index) {
  DocumentPhotoOptions options;
  options.width = width;
  options.height = height;
  options.cardsAndGrids = true;
  options.held = true;
  return makeDocumentPhoto(options, seed + static_cast<uint32_t>(index) * 104729u);
}

platform::Image reducedImage(const platform::Image& image, double factor) {
  cv::Mat smaller;
  // Scales the normalized image by factor in both directions with area averaging.
  cv::resize(platform::matView(image.normalized()), smaller, cv::Size(), factor, factor, cv::INTER_AREA);
  return platform::imageFromMat(smaller);
}

namespace {

double polygonArea(const std::vector<platform::Point>& p) {
  // The shoelace formula; taking the absolute value makes the result the same for either winding.
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % p.size()];
    area += a.x * b.y - a.y * b.x;
  }
  return std::abs(area) / 2;
}

// Puts the corners counter-clockwise (in y-up terms) so that clipping sees a consistent winding.
std::vector<platform::Point> wound(const Corners& c) {
  std::vector<platform::Point> p(c.begin(), c.end());
  double signedArea = 0;
  for (size_t i = 0; i < 4; ++i) signedArea += p[i].x * p[(i + 1) % 4].y - p[i].y * p[(i + 1) % 4].x;
  // Reversing the order flips the sign, so every result has a positive signed area.
  if (signedArea < 0) std::reverse(p.begin(), p.end());
  return p;
}

}  // namespace

// Intersection over union of two quadrilaterals: 1 for the same quad and 0 when they do not meet.
// Both are wound the same way and a is clipped by each side of b, which needs b to be convex. Two
// unit squares offset by half a side overlap in 0.5 with a union of 1.5, giving one third.
double quadJaccard(const Corners& a, const Corners& b) {
  std::vector<platform::Point> subject = wound(a);
  const std::vector<platform::Point> clip = wound(b);
  // Sutherland-Hodgman: clip a by each side of b.
  for (size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
    const auto e0 = clip[i], e1 = clip[(i + 1) % clip.size()];
    auto inside = [&](platform::Point p) {
      // A point is inside when it lies on the left of the edge from e0 to e1 or on it (cross
      // product of at least 0). This matches the positive winding that wound gives.
      return (e1.x - e0.x) * (p.y - e0.y) - (e1.y - e0.y) * (p.x - e0.x) >= 0;
    };
    auto crossing = [&](platform::Point p, platform::Point q) {
      const double a1 = (e1.x - e0.x) * (p.y - e0.y) - (e1.y - e0.y) * (p.x - e0.x);
      const double a2 = (e1.x - e0.x) * (q.y - e0.y) - (e1.y - e0.y) * (q.x - e0.x);
      // a1 and a2 are the signed distances of p and q from the edge, times its length, and t is
      // where they cross zero. The function is called only when p and q lie on opposite sides, so
      // a1 - a2 is never zero.
      const double t = a1 / (a1 - a2);
      return platform::Point{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
    };
    std::vector<platform::Point> out;
    // Points inside are kept, and a crossing is added where a side enters or leaves. subject may
    // end up empty, which stops the outer loop.
    for (size_t j = 0; j < subject.size(); ++j) {
      const auto p = subject[j], q = subject[(j + 1) % subject.size()];
      if (inside(q)) {
        if (!inside(p)) out.push_back(crossing(p, q));
        out.push_back(q);
      } else if (inside(p)) {
        out.push_back(crossing(p, q));
      }
    }
    subject.swap(out);
  }
  // Fewer than three points left means no overlap area; a zero union gives 0.
  const double intersection = subject.size() >= 3 ? polygonArea(subject) : 0;
  const double unionArea = polygonArea(wound(a)) + polygonArea(clip) - intersection;
  return unionArea > 0 ? intersection / unionArea : 0;
}

// Corners are compared by index, so both quads must start at the same corner and run the same way.
double largestCornerDistance(const Corners& a, const Corners& b) {
  double largest = 0;
  for (size_t i = 0; i < 4; ++i) largest = std::max(largest, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
  return largest;
}

}  // namespace vorla::testing
