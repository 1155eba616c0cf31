#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"
#include "platform/vision/rectangle_grey_sampler.h"

namespace vorla::platform::rectangle_detection {

// Blocks of a patterned desk taken for objects: a few tiles whose grout runs on past their corners only part
// of the way, or desk beside an object or around it bounded by grout lines and the object's edge. Their
// inside looks like the desk around them; a document lying on the desk does not.

namespace {

// Samples across the inside, each way, and along each side of the ring around it.
constexpr int kInsideSamples = 16;
constexpr int kRingSamples = 32;
// The ring lies this far out past the sides, over the outline's shorter side, and at least this many pixels
// past their blur.
constexpr double kRingShares[] = {0.08, 0.16, 0.24};
constexpr double kRingLeast = 4;
// An inside sample is like the ring where this share of the ring's samples lies within these differences of
// it, in grey and in chroma (a thin line of grout in the ring is no desk of that shade).
constexpr double kLikeShare = 0.15;
constexpr float kSameGrey = 10;
constexpr float kSameChroma = 6;

// Least share of the inside samples left, outside the other outlines, to judge by.
constexpr double kLeastJudged = 0.2;

// At most this share of a block's inside is unlike the desk around it (a chipped tile, a glare's edge); at
// least this share of an object's is.
constexpr double kLikeTheDesk = 0.25;
constexpr double kStandsApart = 0.6;
// A block's sides run on past its corners as the pattern's lines, if only for half the way taken together.
constexpr double kBlockRunOnShare = 0.5;

}  // namespace

DeskAround::DeskAround(const cv::Mat& gray, const ColourPicture& colour, const Outline& outline)
    : gray_(gray), colour_(colour) {
  const BasicSampler<true> sampler(gray);
  const Outline c = clockwise(outline);
  double shorter = INFINITY;
  for (size_t i = 0; i < 4; ++i) shorter = std::min(shorter, length(c[(i + 1) % 4] - c[i]));
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec d = (b - a) * (1.0 / length(b - a));
    const Vec outward(d.y, -d.x);
    for (const double share : kRingShares) {
      const double distance = std::max(kRingLeast, share * shorter);
      for (int j = 0; j < kRingSamples; ++j) {
        const Vec p = a + (b - a) * ((j + 0.5) / kRingSamples) + outward * distance;
        if (sampler.contains(p, 1)) ring_.push_back({sampler.at(p), chromaAt(colour, p)});
      }
    }
  }
  enough_ = std::max<size_t>(1, static_cast<size_t>(kLikeShare * ring_.size()));
  // By grey, so that each inside sample looks only at the ring's samples of about its grey.
  std::sort(ring_.begin(), ring_.end(), [](const Sample& l, const Sample& r) { return l.grey < r.grey; });
}

bool DeskAround::readable() const {
  return ring_.size() >= static_cast<size_t>(kRingSamples);
}

DeskAround::Sample DeskAround::at(Vec p) const {
  return {BasicSampler<true>(gray_).at(p), chromaAt(colour_, p)};
}

bool DeskAround::alike(const Sample& inside) const {
  size_t like = 0;
  auto r = std::lower_bound(ring_.begin(), ring_.end(), inside.grey - kSameGrey,
                            [](const Sample& sample, float grey) { return sample.grey < grey; });
  for (; r != ring_.end() && r->grey <= inside.grey + kSameGrey && like < enough_; ++r) {
    like += std::abs(r->chroma[0] - inside.chroma[0]) <= kSameChroma &&
            std::abs(r->chroma[1] - inside.chroma[1]) <= kSameChroma;
  }
  return like >= enough_;
}

double unlikeTheDeskAround(const cv::Mat& gray, const ColourPicture& colour, const Outline& outline,
                           const std::vector<Outline>& others) {
  const DeskAround desk(gray, colour, outline);
  // The picture's border leaves too little desk around to judge by.
  if (!desk.readable()) return 1;
  const Outline c = clockwise(outline);
  std::vector<std::vector<cv::Point2f>> elsewhere;
  for (const auto& other : others) elsewhere.push_back(polygon(other));
  const auto inAnother = [&](Vec p) {
    const cv::Point2f q(static_cast<float>(p.x), static_cast<float>(p.y));
    return std::any_of(elsewhere.begin(), elsewhere.end(),
                       [&](const auto& shape) { return cv::pointPolygonTest(shape, q, false) >= 0; });
  };
  int unlike = 0, count = 0;
  for (int u = 0; u < kInsideSamples; ++u) {
    for (int v = 0; v < kInsideSamples; ++v) {
      const double s = 0.1 + 0.8 * (u + 0.5) / kInsideSamples, t = 0.1 + 0.8 * (v + 0.5) / kInsideSamples;
      const Vec p = (c[0] * (1 - s) + c[1] * s) * (1 - t) + (c[3] * (1 - s) + c[2] * s) * t;
      if (inAnother(p)) continue;
      unlike += !desk.alike(desk.at(p));
      ++count;
    }
  }
  // Mostly another object's inside: nothing to judge by.
  if (count < kLeastJudged * kInsideSamples * kInsideSamples) return 1;
  return static_cast<double>(unlike) / count;
}

bool aBlockOfTheDesk(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate,
                     const RunOnPastCorners* runOn) {
  // Looking along the sides past the corners costs several times what sampling the inside does.
  if (unlikeTheDeskAround(gray, colour, candidate.corners) >= kLikeTheDesk) return false;
  return runOn ? runOn->likeAGrid(kBlockRunOnShare) : runsOnLikeAGrid(gray, candidate, kBlockRunOnShare);
}

void dropDeskBlocks(const cv::Mat& gray, const ColourPicture& colour, std::vector<Candidate>& found) {
  if (found.empty()) return;
  // Alone, an outline goes only as a block whose grout runs on.
  if (found.size() == 1) {
    if (aBlockOfTheDesk(gray, colour, found.front())) found.clear();
    return;
  }
  std::vector<double> unlike;
  for (size_t i = 0; i < found.size(); ++i) {
    std::vector<Outline> others;
    for (size_t j = 0; j < found.size(); ++j) {
      if (j != i) others.push_back(found[j].corners);
    }
    unlike.push_back(unlikeTheDeskAround(gray, colour, found[i].corners, others));
  }
  const bool oneApart = std::any_of(unlike.begin(), unlike.end(), [](double u) { return u >= kStandsApart; });
  std::vector<Candidate> kept;
  for (size_t i = 0; i < found.size(); ++i) {
    if (unlike[i] < kLikeTheDesk && (oneApart || runsOnLikeAGrid(gray, found[i], kBlockRunOnShare))) continue;
    kept.push_back(found[i]);
  }
  found.swap(kept);
}

}  // namespace vorla::platform::rectangle_detection
