#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Skin is warm at every tone, pale to dark: red above green above blue, red well above blue.
constexpr double kRedOverGreen = 1.1, kRedOverBlue = 1.3;
constexpr int kLeastRedOverBlue = 14;
// Shares of the picture the skin may take: less is no thumb; more is a desk of a skin's hue (wood), which
// filling would wipe out.
constexpr double kLeastSkin = 0.004, kMostSkin = 0.3;
// A thumb's shadow falls beside it on what it lies across, up to about half its width out.
constexpr double kShadowShare = 0.5;

bool skin(const cv::Vec4b& p) {
  const int b = p[0], g = p[1], r = p[2];
  return g >= b && r >= kRedOverGreen * g && r >= kRedOverBlue * b && r - b >= kLeastRedOverBlue;
}

// Peeled in from the edge of the hidden area, each pixel the mean of those known around it: the edges
// meeting the hand run on across it, sharp, though where the two sides of a thumb differ they meet in a seam.
// Ring by ring, each ring read from the one before (borders mirrored without repeating the edge pixel), only
// the ring itself visited: a hand is a small share of the picture.
cv::Mat peeled(const cv::Mat& gray, const cv::Mat& hidden) {
  cv::Mat value;
  gray.convertTo(value, CV_32F);
  cv::Mat unknown = hidden.clone();
  const int cols = value.cols, rows = value.rows;
  const auto mirrored = [](int i, int n) {
    return i < 0 ? std::min(1, n - 1) : i >= n ? std::max(n - 2, 0) : i;
  };
  // Marks a pixel once it is queued for a ring.
  cv::Mat queued = cv::Mat::zeros(value.size(), CV_8UC1);
  std::vector<cv::Point> ring;
  const auto queueAround = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
        if (!unknown.at<uint8_t>(ny, nx) || queued.at<uint8_t>(ny, nx)) continue;
        queued.at<uint8_t>(ny, nx) = 1;
        ring.emplace_back(nx, ny);
      }
    }
  };
  for (int y = 0; y < rows; ++y) {
    const auto* u = unknown.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x) {
      if (u[x]) continue;
      // Known pixels beside hidden ones only.
      bool besideHidden = false;
      for (int dy = -1; dy <= 1 && !besideHidden; ++dy)
        for (int dx = -1; dx <= 1 && !besideHidden; ++dx) {
          const int nx = x + dx, ny = y + dy;
          besideHidden = nx >= 0 && ny >= 0 && nx < cols && ny < rows && unknown.at<uint8_t>(ny, nx);
        }
      if (besideHidden) queueAround(x, y);
    }
  }
  std::vector<float> means;
  while (!ring.empty()) {
    means.clear();
    for (const cv::Point p : ring) {
      float sum = 0, count = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        const int y = mirrored(p.y + dy, rows);
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = mirrored(p.x + dx, cols);
          if (unknown.at<uint8_t>(y, x)) continue;
          sum += value.at<float>(y, x);
          count += 1;
        }
      }
      means.push_back(sum / count);
    }
    const std::vector<cv::Point> reached = std::move(ring);
    ring.clear();
    for (size_t i = 0; i < reached.size(); ++i) {
      value.at<float>(reached[i]) = means[i];
      unknown.at<uint8_t>(reached[i]) = 0;
    }
    for (const cv::Point p : reached) queueAround(p.x, p.y);
  }
  // Nothing known to peel in from.
  value.setTo(0.0f, unknown);
  return value;
}

// Filled from ever coarser copies of what is known around the hidden area (pushed down, pulled back up): no
// seams, the edges across it soft.
cv::Mat smoothed(const cv::Mat& value, const cv::Mat& known, const cv::Mat& hidden) {
  // A coarse pixel counts as known once this share of it is.
  constexpr float kKnownEnough = 0.25f;
  std::vector<cv::Mat> values{value}, knowns{known};
  while (std::min(values.back().cols, values.back().rows) > 4) {
    const cv::Size size((values.back().cols + 1) / 2, (values.back().rows + 1) / 2);
    cv::Mat v, k;
    cv::resize(values.back(), v, size, 0, 0, cv::INTER_AREA);
    cv::resize(knowns.back(), k, size, 0, 0, cv::INTER_AREA);
    values.push_back(v), knowns.push_back(k);
  }
  cv::Mat filled = values.back() / cv::max(knowns.back(), 1e-6f);
  for (int level = static_cast<int>(values.size()) - 2; level >= 0; --level) {
    const size_t l = static_cast<size_t>(level);
    cv::Mat coarser;
    cv::resize(filled, coarser, values[l].size(), 0, 0, cv::INTER_LINEAR);
    const cv::Mat weight = cv::min(knowns[l] * (1.0f / kKnownEnough), 1.0f);
    const cv::Mat mean = values[l] / cv::max(knowns[l], 1e-6f);
    filled = mean.mul(weight) + coarser.mul(1.0f - weight);
  }
  cv::Mat result = value.clone();
  filled.copyTo(result, hidden);
  return result;
}

// Skin at a smaller size, each pixel judged by the mean of a few pixels spread evenly over its block of the
// colour picture: reducing a 12-megapixel picture whole would cost more than all the rest of this.
class SkinSampler {
 public:
  SkinSampler(const cv::Mat& colour, cv::Size size) : colour_(colour) {
    const double blockWidth = static_cast<double>(colour.cols) / size.width;
    const double blockHeight = static_cast<double>(colour.rows) / size.height;
    across_ = std::clamp(static_cast<int>(blockWidth), 1, kMostSamplesAcross);
    down_ = std::clamp(static_cast<int>(blockHeight), 1, kMostSamplesAcross);
    for (int x = 0; x < size.width; ++x)
      for (int k = 0; k < across_; ++k)
        columns_.push_back(
            std::min(colour.cols - 1, static_cast<int>((x + (k + 0.5) / across_) * blockWidth)));
    for (int y = 0; y < size.height; ++y)
      for (int k = 0; k < down_; ++k)
        rows_.push_back(std::min(colour.rows - 1, static_cast<int>((y + (k + 0.5) / down_) * blockHeight)));
  }

  bool at(int x, int y) const {
    int sums[3] = {0, 0, 0};
    for (int k = 0; k < down_; ++k) {
      const auto* from = colour_.ptr<cv::Vec4b>(rows_[static_cast<size_t>(y * down_ + k)]);
      for (int j = 0; j < across_; ++j) {
        const cv::Vec4b& p = from[columns_[static_cast<size_t>(x * across_ + j)]];
        sums[0] += p[0], sums[1] += p[1], sums[2] += p[2];
      }
    }
    const int samples = across_ * down_;
    cv::Vec4b mean;
    for (int c = 0; c < 3; ++c) mean[c] = static_cast<uint8_t>((sums[c] + samples / 2) / samples);
    return skin(mean);
  }

 private:
  static constexpr int kMostSamplesAcross = 4;
  const cv::Mat& colour_;
  int across_ = 1, down_ = 1;
  // Where each pixel's samples are read: `across_` columns a pixel, `down_` rows.
  std::vector<int> columns_, rows_;
};

}  // namespace

HandsFilled filledOverHands(const cv::Mat& gray, const cv::Mat& colour) {
  // A hand comes in from past the picture's edge: with no skin along the edge, none is looked for inside.
  const SkinSampler skinAt(colour, gray.size());
  const int cols = gray.cols, rows = gray.rows;
  bool skinAlongTheEdge = false;
  for (int x = 0; x < cols && !skinAlongTheEdge; ++x)
    skinAlongTheEdge = skinAt.at(x, 0) || skinAt.at(x, rows - 1);
  for (int y = 0; y < rows && !skinAlongTheEdge; ++y)
    skinAlongTheEdge = skinAt.at(0, y) || skinAt.at(cols - 1, y);
  if (!skinAlongTheEdge) return {};
  cv::Mat mask(gray.size(), CV_8UC1);
  for (int y = 0; y < rows; ++y) {
    auto* to = mask.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x) to[x] = skinAt.at(x, y) ? 255 : 0;
  }
  // Lone skin-hued pixels (print, a band's colour in noise) are no hand.
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
  // A hand comes in from past the picture's edge: skin-hued things lying on the desk are no hand. A thumb's
  // nail is pale, of no skin's hue, and lies inside its skin.
  std::vector<std::vector<cv::Point>> outlines;
  cv::findContours(mask, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  mask.setTo(0);
  for (size_t i = 0; i < outlines.size(); ++i) {
    const cv::Rect box = cv::boundingRect(outlines[i]);
    if (box.x > 0 && box.y > 0 && box.br().x < mask.cols && box.br().y < mask.rows) continue;
    cv::drawContours(mask, outlines, static_cast<int>(i), cv::Scalar(255), cv::FILLED);
  }
  const double share = cv::countNonZero(mask) / static_cast<double>(mask.total());
  if (share < kLeastSkin || share > kMostSkin) return {};
  cv::Mat distance;
  cv::distanceTransform(mask, distance, cv::DIST_L2, 3);
  double halfWidth = 0;
  cv::minMaxLoc(distance, nullptr, &halfWidth);
  const int reach = std::max(1, static_cast<int>(std::lround(kShadowShare * halfWidth)));
  cv::dilate(mask, mask,
             cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1)));

  cv::Mat value, known;
  gray.convertTo(value, CV_32F);
  cv::bitwise_not(mask, known);
  known.convertTo(known, CV_32F, 1.0 / 255);
  value = value.mul(known);
  HandsFilled result;
  peeled(gray, mask).convertTo(result.peeled, CV_8U);
  smoothed(value, known, mask).convertTo(result.smooth, CV_8U);
  result.hands = mask;
  return result;
}

bool besideAHand(const ColourPicture& colour, const Outline& outline) {
  // Samples a side, how far off the side they are read (pixels of the outline's copy), and how many must be
  // skin: a thumb is a fifth of a card's shorter side across or more.
  constexpr int kSamples = 40, kOff = 4, kLeastSkinSamples = 4;
  const Outline c = clockwise(outline);
  int skinSamples = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 1) continue;
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec normal(-d.y, d.x);
    for (int k = 0; k < kSamples; ++k) {
      const Vec p = a + (b - a) * ((k + 0.5) / kSamples);
      for (const Vec q : {p + normal * kOff, p - normal * kOff}) {
        const int x = static_cast<int>(q.x * colour.scaleX), y = static_cast<int>(q.y * colour.scaleY);
        if (x < 0 || y < 0 || x >= colour.pixels.cols || y >= colour.pixels.rows) continue;
        skinSamples += skin(colour.pixels.at<cv::Vec4b>(y, x));
      }
    }
  }
  return skinSamples >= kLeastSkinSamples;
}

cv::Mat filledOverHands(const cv::Mat& gray, const HandsFilled& coarser, const cv::Mat& fill) {
  cv::Mat hands, finer;
  cv::resize(coarser.hands, hands, gray.size(), 0, 0, cv::INTER_NEAREST);
  cv::resize(fill, finer, gray.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat filled = gray.clone();
  finer.copyTo(filled, hands);
  return filled;
}

}  // namespace vorla::platform::rectangle_detection
