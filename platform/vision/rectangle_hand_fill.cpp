#include <algorithm>
#include <array>
#include <opencv2/imgproc.hpp>
#include <optional>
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
// Share of the picture's edge along which skin may come in: hands cross it in a few places, a desk of a
// skin's hue all along.
constexpr double kMostSkinAlongTheEdge = 0.5;
// Least mean grey (of 255) of skin coming in along the edge: a lit hand is no darker, while a dark desk's
// warm blotches are.
constexpr double kDarkestHand = 40;
// A thumb's shadow falls beside it on what it lies across, up to about half its width out.
constexpr double kShadowShare = 0.5;
// Largest share of a side that may lie under the hands: a thumb over a corner, along the side beside it, may
// hide over half of a short side.
constexpr double kMostHiddenUnderHands = 2.0 / 3;

bool skin(const cv::Vec4b& p) {
  const int b = p[0], g = p[1], r = p[2];
  return g >= b && r >= kRedOverGreen * g && r >= kRedOverBlue * b && r - b >= kLeastRedOverBlue;
}

double greyOf(const cv::Vec4b& p) {
  return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
}

// How far red stands over blue, as a share of red: how warm a skin-hued colour is.
double warmthOf(const cv::Vec4b& p) {
  return p[2] > 0 ? static_cast<double>(p[2] - p[0]) / p[2] : 0;
}

// The greys and warmths of a desk of a skin's hue (wood, warm tiles), read along the picture's edge: a hand
// lying on it is lighter or darker than all of the desk, or warmer or paler. The edge's share on either
// side that is left out of the desk's range holds the few stretches where hands cross the edge.
struct SkinHuedDesk {
  static constexpr double kLeftOut = 0.1;
  // How far past the desk's range a hand's grey (of 255) or warmth lies.
  static constexpr double kGreyPast = 20, kWarmthPast = 0.08;
  double darkest = 0, lightest = 0, palest = 0, warmest = 0;

  explicit SkinHuedDesk(const std::vector<cv::Vec4b>& along) {
    const auto range = [&](auto of, double& low, double& high) {
      std::vector<double> values;
      for (const auto& p : along) values.push_back(of(p));
      const auto at = [&](double share) {
        auto nth =
            values.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1));
        std::nth_element(values.begin(), nth, values.end());
        return *nth;
      };
      low = at(kLeftOut), high = at(1 - kLeftOut);
    };
    range(greyOf, darkest, lightest);
    range(warmthOf, palest, warmest);
  }
  bool unlike(const cv::Vec4b& p) const {
    const double grey = greyOf(p), warmth = warmthOf(p);
    return grey < darkest - kGreyPast || grey > lightest + kGreyPast || warmth < palest - kWarmthPast ||
           warmth > warmest + kWarmthPast;
  }
};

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
  const cv::Rect around =
      (cv::boundingRect(hidden) - cv::Point(1, 1) + cv::Size(2, 2)) & cv::Rect(0, 0, cols, rows);
  for (int y = around.y; y < around.br().y; ++y) {
    const auto* u = unknown.ptr<uint8_t>(y);
    for (int x = around.x; x < around.br().x; ++x) {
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
    const cv::Vec4b p = mean(x, y);
    return skin(p) && (!desk_ || desk_->unlike(p));
  }
  // Skin against a desk of a skin's hue is what does not look like that desk.
  void against(const SkinHuedDesk& desk) { desk_ = desk; }

  cv::Vec4b mean(int x, int y) const {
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
    return mean;
  }

 private:
  static constexpr int kMostSamplesAcross = 4;
  const cv::Mat& colour_;
  std::optional<SkinHuedDesk> desk_;
  int across_ = 1, down_ = 1;
  // Where each pixel's samples are read: `across_` columns a pixel, `down_` rows.
  std::vector<int> columns_, rows_;
};

// Skin judged once a pixel, only where looked at (a hand is a small share of the picture), and opened with a
// 3 x 3 cross: lone skin-hued pixels (print, a band's colour in noise) are no hand. The picture's edge
// neither wears skin away nor adds to it.
class OpenedSkin {
 public:
  OpenedSkin(const cv::Mat& colour, cv::Size size)
      : sampler_(colour, size),
        cols_(size.width),
        rows_(size.height),
        state_(static_cast<size_t>(size.area())) {}

  const SkinSampler& sampler() const { return sampler_; }
  // Judged again from the start, skin now what is unlike `desk`.
  void against(const SkinHuedDesk& desk) {
    sampler_.against(desk);
    std::fill(state_.begin(), state_.end(), uint8_t{0});
  }

  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < cols_ && y < rows_; }
  bool skin(int x, int y) {
    return judged(x, y, kSkinJudged, kSkin, [&] { return sampler_.at(x, y); });
  }
  bool opened(int x, int y) {
    return judged(x, y, kOpenedJudged, kOpened, [&] {
      for (size_t i = 0; i < 5; ++i)
        if (inside(x + kCrossX[i], y + kCrossY[i]) && eroded(x + kCrossX[i], y + kCrossY[i])) return true;
      return false;
    });
  }

 private:
  static constexpr int kCrossX[] = {0, 1, -1, 0, 0}, kCrossY[] = {0, 0, 0, 1, -1};
  enum : uint8_t {
    kSkinJudged = 1,
    kSkin = 2,
    kErodedJudged = 4,
    kEroded = 8,
    kOpenedJudged = 16,
    kOpened = 32
  };

  bool eroded(int x, int y) {
    return judged(x, y, kErodedJudged, kEroded, [&] {
      for (size_t i = 0; i < 5; ++i)
        if (inside(x + kCrossX[i], y + kCrossY[i]) && !skin(x + kCrossX[i], y + kCrossY[i])) return false;
      return true;
    });
  }
  template <typename Judge>
  bool judged(int x, int y, uint8_t judgedBit, uint8_t yesBit, Judge judge) {
    uint8_t& state = state_[static_cast<size_t>(y * cols_ + x)];
    if (!(state & judgedBit)) {
      // Judging may judge this pixel in other ways first.
      const bool yes = judge();
      state |= judgedBit | (yes ? yesBit : 0);
    }
    return state & yesBit;
  }

  SkinSampler sampler_;
  int cols_, rows_;
  std::vector<uint8_t> state_;
};

}  // namespace

cv::Mat handsComingIn(const cv::Mat& colour, cv::Size size) {
  const int cols = size.width, rows = size.height;
  OpenedSkin skin(colour, size);
  // A hand comes in from past the picture's edge: skin-hued things lying on the desk are no hand. Skin along
  // most of the edge is the desk's own hue, which filling would wipe out.
  std::vector<cv::Point> edge;
  for (int x = 0; x < cols; ++x) edge.emplace_back(x, 0), edge.emplace_back(x, rows - 1);
  for (int y = 1; y + 1 < rows; ++y) edge.emplace_back(0, y), edge.emplace_back(cols - 1, y);
  // How light the skin along the edge is, read at the middle of each pixel's block.
  double skinAlong = 0, greyAlong = 0;
  const auto readAlong = [&] {
    skinAlong = 0, greyAlong = 0;
    for (const cv::Point p : edge) {
      if (!skin.skin(p.x, p.y)) continue;
      const cv::Vec4b& c = colour.at<cv::Vec4b>((2 * p.y + 1) * colour.rows / (2 * rows),
                                                (2 * p.x + 1) * colour.cols / (2 * cols));
      skinAlong += 1, greyAlong += greyOf(c);
    }
  };
  readAlong();
  // Along most of the edge, the skin is the desk's: hands are told from it by looking unlike it.
  if (skinAlong > kMostSkinAlongTheEdge * static_cast<double>(edge.size())) {
    std::vector<cv::Vec4b> along;
    along.reserve(edge.size());
    for (const cv::Point p : edge) along.push_back(skin.sampler().mean(p.x, p.y));
    skin.against(SkinHuedDesk(along));
    readAlong();
  }
  if (skinAlong == 0 || skinAlong > kMostSkinAlongTheEdge * static_cast<double>(edge.size()) ||
      greyAlong < kDarkestHand * skinAlong)
    return {};

  // Areas of skin reaching the edge, followed in from it, each with its holes: a thumb's nail is pale, of no
  // skin's hue, and lies inside its skin.
  const double most = kMostSkin * static_cast<double>(size.area());
  cv::Mat hands = cv::Mat::zeros(size, CV_8UC1);
  // An area is marked apart from those followed before until its holes are filled in: only its own skin
  // closes them.
  constexpr uint8_t kFollowed = 128;
  std::vector<cv::Point> area, outside;
  double handPixels = 0;
  for (const cv::Point seed : edge) {
    if (hands.at<uint8_t>(seed) || !skin.opened(seed.x, seed.y)) continue;
    area.assign(1, seed);
    hands.at<uint8_t>(seed) = kFollowed;
    cv::Rect box(seed, cv::Size(1, 1));
    for (size_t i = 0; i < area.size(); ++i) {
      if (handPixels + static_cast<double>(area.size()) > most) return {};
      const cv::Point p = area[i];
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = p.x + dx, y = p.y + dy;
          if (!skin.inside(x, y) || hands.at<uint8_t>(y, x) || !skin.opened(x, y)) continue;
          hands.at<uint8_t>(y, x) = kFollowed;
          area.emplace_back(x, y);
          box |= cv::Rect(x, y, 1, 1);
        }
      }
    }
    // Its holes: what in its box, with a ring around it, cannot be reached from the ring but across it. The
    // picture's edge is open: what lies between an area and the edge is no hole.
    const cv::Rect around = (box - cv::Point(1, 1) + cv::Size(2, 2)) & cv::Rect(0, 0, cols, rows);
    cv::Mat within = hands(around);
    cv::Mat reached = cv::Mat::zeros(around.size(), CV_8UC1);
    outside.clear();
    const auto reach = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= around.width || y >= around.height) return;
      if (reached.at<uint8_t>(y, x) || within.at<uint8_t>(y, x) == kFollowed) return;
      reached.at<uint8_t>(y, x) = 1;
      outside.emplace_back(x, y);
    };
    for (int x = 0; x < around.width; ++x) reach(x, 0), reach(x, around.height - 1);
    for (int y = 0; y < around.height; ++y) reach(0, y), reach(around.width - 1, y);
    for (size_t i = 0; i < outside.size(); ++i) {
      const cv::Point p = outside[i];
      reach(p.x + 1, p.y), reach(p.x - 1, p.y), reach(p.x, p.y + 1), reach(p.x, p.y - 1);
    }
    for (int y = 0; y < around.height; ++y) {
      auto* to = within.ptr<uint8_t>(y);
      const auto* out = reached.ptr<uint8_t>(y);
      for (int x = 0; x < around.width; ++x) {
        if (to[x] == kFollowed || (!to[x] && !out[x])) handPixels += 1, to[x] = 255;
      }
    }
    if (handPixels > most) return {};
  }
  if (handPixels < kLeastSkin * static_cast<double>(size.area())) return {};
  return hands;
}

cv::Mat withTheirShadows(const cv::Mat& hands) {
  // Only around the hands is looked at: their box, with a ring of no skin around it but where it meets the
  // picture's edge, is measured as the whole picture would be.
  const cv::Rect picture(0, 0, hands.cols, hands.rows);
  const cv::Rect box = cv::boundingRect(hands);
  cv::Mat distance;
  cv::distanceTransform(hands((box - cv::Point(1, 1) + cv::Size(2, 2)) & picture), distance, cv::DIST_L2, 3);
  double halfWidth = 0;
  cv::minMaxLoc(distance, nullptr, &halfWidth);
  const int reach = std::max(1, static_cast<int>(std::lround(kShadowShare * halfWidth)));
  const cv::Rect shaded = (box - cv::Point(reach, reach) + cv::Size(2 * reach, 2 * reach)) & picture;
  cv::Mat withShadows = hands.clone(), part;
  cv::dilate(hands(shaded), part,
             cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1)));
  part.copyTo(withShadows(shaded));
  return withShadows;
}

cv::Mat peeledOverHands(const cv::Mat& gray, const cv::Mat& hands) {
  cv::Mat filled;
  peeled(gray, hands).convertTo(filled, CV_8U);
  return filled;
}

cv::Mat smoothedOverHands(const cv::Mat& gray, const cv::Mat& hands) {
  cv::Mat value, known, filled;
  gray.convertTo(value, CV_32F);
  cv::bitwise_not(hands, known);
  known.convertTo(known, CV_32F, 1.0 / 255);
  value = value.mul(known);
  smoothed(value, known, hands).convertTo(filled, CV_8U);
  return filled;
}

namespace {

// Whether the picture is skin at `q` (a point of the outline's copy), inside the hands' mask when one is
// given; not outside the picture.
bool skinAt(const ColourPicture& colour, Vec q, const cv::Mat& hands) {
  const int x = static_cast<int>(q.x * colour.scaleX), y = static_cast<int>(q.y * colour.scaleY);
  if (x < 0 || y < 0 || x >= colour.pixels.cols || y >= colour.pixels.rows) return false;
  if (!hands.empty() &&
      !hands.at<uint8_t>(y * hands.rows / colour.pixels.rows, x * hands.cols / colour.pixels.cols))
    return false;
  return skin(colour.pixels.at<cv::Vec4b>(y, x));
}

}  // namespace

bool besideAHand(const ColourPicture& colour, const Outline& outline, const cv::Mat& hands) {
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
        skinSamples += skinAt(colour, q, hands);
      }
    }
  }
  return skinSamples >= kLeastSkinSamples;
}

bool aHandPastASide(const ColourPicture& colour, const Outline& outline, double depthShare,
                    const cv::Mat& hands) {
  // Samples along a side and across the stripe, the nearest depth (pixels of the outline's copy: nearer is
  // besideAHand's business), and how many must be skin: a thumb is a fifth of a card's shorter side across.
  constexpr int kAlong = 20, kDeep = 10, kNearest = 4, kLeastSkinSamples = 6;
  const Outline c = clockwise(outline);
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 1) continue;
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec outward(d.y, -d.x);
    const double depth = depthShare * 0.5 * (length(c[(i + 2) % 4] - b) + length(c[(i + 3) % 4] - a));
    if (depth <= kNearest) continue;
    int skinSamples = 0;
    for (int k = 0; k < kAlong; ++k) {
      const Vec p = a + (b - a) * ((k + 0.5) / kAlong);
      for (int j = 0; j < kDeep; ++j) {
        const Vec q = p + outward * (kNearest + (depth - kNearest) * (j + 0.5) / kDeep);
        skinSamples += skinAt(colour, q, hands);
      }
    }
    if (skinSamples >= kLeastSkinSamples) return true;
  }
  return false;
}

std::optional<Candidate> seenPastTheHands(const cv::Mat& gray, const Candidate& candidate,
                                          const cv::Mat& hands, double minimumConfidence, bool intoCorners) {
  // Samples at the end of the side met at a corner that must be seen, clear of the hands.
  constexpr int kSeenUpToCorner = 3;
  const Outline c = clockwise(candidate.corners);
  const double toHandsX = static_cast<double>(hands.cols) / gray.cols;
  const double toHandsY = static_cast<double>(hands.rows) / gray.rows;
  std::array<SideSamples, 4> sides;
  for (size_t i = 0; i < 4; ++i) {
    sides[i] = sideSamples(gray, c[i], c[(i + 1) % 4]);
    if (sides[i].at.empty()) return std::nullopt;
  }
  const auto underHandsAt = [&](Vec p) {
    const int x = static_cast<int>(p.x * toHandsX), y = static_cast<int>(p.y * toHandsY);
    return x >= 0 && y >= 0 && x < hands.cols && y < hands.rows && hands.at<uint8_t>(y, x);
  };
  const auto seenUpTo = [&](const SideSamples& side, bool atItsEnd) {
    const int samples = static_cast<int>(side.seen.size());
    if (samples < kSeenUpToCorner) return false;
    for (int k = 0; k < kSeenUpToCorner; ++k) {
      const auto at = static_cast<size_t>(atItsEnd ? samples - 1 - k : k);
      if (!side.seen[at] || underHandsAt(side.at[at])) return false;
    }
    return true;
  };
  double minimum = 1, sum = 0;
  int underHands = 0;
  for (size_t i = 0; i < 4; ++i) {
    const SideSamples& side = sides[i];
    const int samples = static_cast<int>(side.at.size());
    const auto seen = static_cast<int>(std::count(side.seen.begin(), side.seen.end(), true));
    int hidden = static_cast<int>(std::count(side.hidden.begin(), side.hidden.end(), true));
    // Stretches neither seen nor hidden in grey, between stretches that are: a hand lying across the side,
    // the side seen past it both ways. One running into a corner may be a side fitted out past the corner
    // onto the hand; with `intoCorners`, it is hidden when wholly under the hands and the other side there is
    // seen right up to the corner, clear of them.
    for (size_t k = 0; k < side.at.size();) {
      if (side.seen[k] || side.hidden[k]) {
        ++k;
        continue;
      }
      size_t end = k, under = 0;
      for (; end < side.at.size() && !side.seen[end] && !side.hidden[end]; ++end)
        under += underHandsAt(side.at[end]);
      const bool between = k > 0 && end < side.at.size();
      const bool intoAMetCorner =
          intoCorners && ((k == 0 && seenUpTo(sides[(i + 3) % 4], true)) ||
                          (end == side.at.size() && seenUpTo(sides[(i + 1) % 4], false)));
      if (between || (intoAMetCorner && under == end - k))
        hidden += static_cast<int>(under), underHands += static_cast<int>(under);
      k = end;
    }
    if (hidden > kMostHiddenUnderHands * samples) return std::nullopt;
    const double share = static_cast<double>(seen) / (samples - hidden);
    minimum = std::min(minimum, share), sum += share;
  }
  const double confidence = 0.25 * minimum + 0.75 * sum / 4;
  if (underHands == 0 || confidence < minimumConfidence) return std::nullopt;
  Candidate held = candidate;
  held.corners = c;
  held.confidence = confidence;
  return held;
}

cv::Mat filledOverHands(const cv::Mat& gray, const cv::Mat& hands, const cv::Mat& fill) {
  cv::Mat finerHands, finer;
  cv::resize(hands, finerHands, gray.size(), 0, 0, cv::INTER_NEAREST);
  cv::resize(fill, finer, gray.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat filled = gray.clone();
  finer.copyTo(filled, finerHands);
  return filled;
}

}  // namespace vorla::platform::rectangle_detection
