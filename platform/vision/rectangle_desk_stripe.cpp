#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {

namespace {

// A side moved out by fewer pixels than this stayed where it was (refinement moves sides a little).
constexpr double kLeastMove = 4;
// A stripe up to this wide may be a border or a margin of paper around a printed frame, of about the desk's
// colour at times: growth judges those by their edges alone.
constexpr double kWidestBorder = 16;
// Where the desk beside an unmoved side is read: this many pixels out from it, past its blur.
constexpr int kDeskFrom = 4, kDeskTo = 8;
constexpr int kSamples = 24;
// A stripe of the desk differs from the rest of it by the grain's shading only: by less than this in mean
// grey, and by less than this in chroma past the desk's own lighter or darker. A band or a border of about
// the desk's colour still differs by more.
constexpr float kSameDeskGrey = 8;
constexpr double kSameDeskHue = 4;

struct Area {
  double grey = 0;
  cv::Vec2d chroma{0, 0};
  int count = 0;
  void add(const cv::Mat& gray, const ColourPicture& colour, Vec p) {
    const int x = std::clamp(static_cast<int>(p.x), 0, gray.cols - 1);
    const int y = std::clamp(static_cast<int>(p.y), 0, gray.rows - 1);
    grey += gray.at<uint8_t>(y, x);
    const cv::Vec2f c = chromaAt(colour, p);
    chroma += cv::Vec2d(c[0], c[1]);
    ++count;
  }
  void average() {
    if (count == 0) return;
    grey /= count;
    chroma *= 1.0 / count;
  }
};

}  // namespace

double reachPast(const Outline& outer, Vec a, Vec b) {
  const Vec d = (b - a) * (1.0 / std::max(length(b - a), 1e-9));
  const Vec outward(d.y, -d.x);
  const Vec middle = (a + b) * 0.5;
  double reach = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Vec p = outer[i], q = outer[(i + 1) % 4];
    const double denominator = cross(outward, q - p);
    if (std::abs(denominator) < 1e-9) continue;
    const double t = cross(p - middle, q - p) / denominator;
    const double s = cross(p - middle, outward) / denominator;
    if (s >= 0 && s <= 1) reach = std::max(reach, t);
  }
  return reach;
}

bool grownOntoDesk(const cv::Mat& gray, const ColourPicture& colour, const Outline& grown,
                   const Outline& from) {
  const Outline c = clockwise(from), outer = clockwise(grown);
  std::array<double, 4> moved{};
  for (size_t i = 0; i < 4; ++i) moved[i] = reachPast(outer, c[i], c[(i + 1) % 4]);
  Area desk;
  for (size_t i = 0; i < 4; ++i) {
    if (moved[i] >= kLeastMove) continue;
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec d = (b - a) * (1.0 / std::max(length(b - a), 1e-9));
    const Vec outward(d.y, -d.x);
    for (int j = 0; j < kSamples; ++j) {
      const Vec origin = a + (b - a) * (0.15 + 0.7 * (j + 0.5) / kSamples);
      for (int o = kDeskFrom; o <= kDeskTo; ++o)
        desk.add(gray, colour, origin + outward * static_cast<double>(o));
    }
  }
  desk.average();
  // With every side moved there is no desk beside to hold the stripes against.
  // On a grey or white desk every stripe looks like the rest of it in hue: only a desk of a hue of its own
  // tells its stripes.
  if (desk.count == 0 || cv::norm(desk.chroma) < kLeastDeskHue) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (moved[i] <= kWidestBorder) continue;
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec d = (b - a) * (1.0 / std::max(length(b - a), 1e-9));
    const Vec outward(d.y, -d.x);
    Area stripe;
    for (int j = 0; j < kSamples; ++j) {
      const Vec origin = a + (b - a) * (0.15 + 0.7 * (j + 0.5) / kSamples);
      for (double share : {0.3, 0.5, 0.7}) stripe.add(gray, colour, origin + outward * (share * moved[i]));
    }
    stripe.average();
    // Of the desk's hue, lighter or darker, and of about its grey: the grain of wood, not a band. A grey or
    // white stripe on a coloured desk has little of the desk's chroma and is no part of it.
    const ChromaAgainstDesk against = chromaAgainstDesk(stripe.chroma, desk.chroma);
    if (against.share >= kLeastShareOfDeskHue && against.rest < kSameDeskHue &&
        std::abs(stripe.grey - desk.grey) < kSameDeskGrey)
      return true;
  }
  return false;
}

}  // namespace vorla::platform::rectangle_detection
