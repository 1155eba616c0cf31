#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Points `out` pixels outside each side of `outline`, at `along` - 1 evenly spaced points along it, those in
// the picture.
std::vector<Vec> pointsOutside(const cv::Mat& gray, const Outline& outline, double out, int along) {
  const Outline c = clockwise(outline);
  const Vec centre = (c[0] + c[1] + c[2] + c[3]) * 0.25;
  std::vector<Vec> points;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    Vec normal(-(b - a).y, (b - a).x);
    normal = normal * (1.0 / std::max(length(normal), 1e-9));
    if (normal.dot((a + b) * 0.5 - centre) < 0) normal = -normal;
    for (int k = 1; k < along; ++k) {
      const Vec p = a + (b - a) * (static_cast<double>(k) / along) + normal * out;
      if (inPicture(gray, p)) points.push_back(p);
    }
  }
  return points;
}

}  // namespace

std::optional<cv::Vec2d> deskHue(const cv::Mat& colour) {
  // Read at this many points along each side of the picture, this share of it in from the border: a
  // document lies in the picture, mostly away from its border, where the desk shows all round.
  constexpr int kAlong = 64;
  constexpr double kInset = 0.03;
  const double x0 = kInset * colour.cols, x1 = (1 - kInset) * colour.cols;
  const double y0 = kInset * colour.rows, y1 = (1 - kInset) * colour.rows;
  std::vector<float> reds, blues;
  const auto read = [&](double x, double y) {
    const cv::Vec2f c = chromaOf(colour.at<cv::Vec4b>(static_cast<int>(y), static_cast<int>(x)));
    reds.push_back(c[0]), blues.push_back(c[1]);
  };
  for (int k = 0; k < kAlong; ++k) {
    const double t = (k + 0.5) / kAlong;
    read(x0 + t * (x1 - x0), y0), read(x0 + t * (x1 - x0), y1);
    read(x0, y0 + t * (y1 - y0)), read(x1, y0 + t * (y1 - y0));
  }
  const cv::Vec2d desk(median(reds), median(blues));
  if (cv::norm(desk) < kLeastDeskHue) return std::nullopt;
  return desk;
}

cv::Mat deskHueLevels(const cv::Mat& colour, cv::Size size, const cv::Vec2d& desk) {
  // The desk's own level: a page of no share of the desk's hue lies this far below it.
  constexpr double kDeskLevel = 160;
  // chromaOf() is linear in blue, green and red: so is the level, its chroma along the desk's. In fixed
  // point, with this many fractional bits.
  constexpr int kShift = 12;
  const cv::Vec2d along = desk * (kDeskLevel / desk.dot(desk));
  const double red = 0.713 * along[0], blue = 0.564 * along[1];
  const auto fixed = [](double weight) { return static_cast<int>(std::lround(weight * (1 << kShift))); };
  const int wb = fixed(blue * (1 - 0.114) - red * 0.114), wg = fixed(-0.587 * (red + blue)),
            wr = fixed(red * (1 - 0.299) - blue * 0.299);
  // Each level is read at the middle of the pixels it stands for: the search blurs the levels widely anyway.
  std::vector<int> columns(static_cast<size_t>(size.width));
  for (int x = 0; x < size.width; ++x)
    columns[static_cast<size_t>(x)] = (2 * x + 1) * colour.cols / (2 * size.width);
  cv::Mat levels(size, CV_8UC1);
  for (int y = 0; y < size.height; ++y) {
    const auto* from = colour.ptr<cv::Vec4b>((2 * y + 1) * colour.rows / (2 * size.height));
    auto* to = levels.ptr<uint8_t>(y);
    for (int x = 0; x < size.width; ++x) {
      const cv::Vec4b& p = from[columns[static_cast<size_t>(x)]];
      const int level = (wb * p[0] + wg * p[1] + wr * p[2] + (1 << (kShift - 1))) >> kShift;
      to[x] = static_cast<uint8_t>(std::clamp(level, 0, 255));
    }
  }
  return levels;
}

bool deskHueAround(const cv::Mat& gray, const ColourPicture& colour, const Outline& outline,
                   const cv::Vec2d& desk) {
  // Read this many pixels out from each side, past its blur and a card's rounded corner, at this many
  // points along it.
  constexpr double kOut = 6;
  constexpr int kAlong = 16;
  std::vector<float> reds, blues;
  for (const Vec p : pointsOutside(gray, outline, kOut, kAlong)) {
    const cv::Vec2f chroma = chromaAt(colour, p);
    reds.push_back(chroma[0]), blues.push_back(chroma[1]);
  }
  // Out of sight all round: nothing says it lies on something else.
  if (reds.empty()) return true;
  const cv::Vec2d around(median(reds), median(blues));
  return chromaAgainstDesk(around, desk).share >= kLeastShareOfDeskHue;
}

bool paleAsPaper(const cv::Mat& gray, const Outline& outline) {
  // Read this many pixels out from each side and at this many points along it; inside, on a grid of this
  // many points each way between the corners. A page may be darker than the desk by this much: a shadow
  // lies over it or the desk is white too.
  constexpr double kOut = 6;
  constexpr int kAlong = 16;
  constexpr int kInside = 8;
  constexpr float kDarkerThanTheDesk = 20;
  const Outline c = clockwise(outline);
  std::vector<float> around, inside;
  for (const Vec p : pointsOutside(gray, outline, kOut, kAlong)) around.push_back(greyAt(gray, p));
  for (int j = 1; j < kInside; ++j) {
    const double v = static_cast<double>(j) / kInside;
    for (int k = 1; k < kInside; ++k) {
      const double u = static_cast<double>(k) / kInside;
      const Vec top = c[0] + (c[1] - c[0]) * u, bottom = c[3] + (c[2] - c[3]) * u;
      inside.push_back(greyAt(gray, top + (bottom - top) * v));
    }
  }
  return around.empty() || median(inside) >= median(around) - kDarkerThanTheDesk;
}

}  // namespace vorla::platform::rectangle_detection
