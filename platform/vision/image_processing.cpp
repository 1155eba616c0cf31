#include "platform/vision/image_processing.h"

#include <cmath>
#include <numbers>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/image_cv.h"

namespace vorla::platform {
namespace {

// Angles this close to a quarter turn are treated as exact quarter turns.
constexpr double kQuarterTurnTolerance = 1e-9;

// Maps upright pixel-edge coordinates back to stored ones, for the orientation that shows the stored
// pixels upright. (w, h): stored size.
cv::Matx33d uprightToStored(ImageOrientation orientation, double w, double h) {
  switch (orientation) {
    case ImageOrientation::up:
      return cv::Matx33d::eye();
    case ImageOrientation::upMirrored:
      return {-1, 0, w, 0, 1, 0, 0, 0, 1};
    case ImageOrientation::down:
      return {-1, 0, w, 0, -1, h, 0, 0, 1};
    case ImageOrientation::downMirrored:
      return {1, 0, 0, 0, -1, h, 0, 0, 1};
    case ImageOrientation::leftMirrored:
      return {0, 1, 0, 1, 0, 0, 0, 0, 1};  // X = y, Y = x
    case ImageOrientation::right:
      return {0, 1, 0, -1, 0, h, 0, 0, 1};  // X = h - y, Y = x
    case ImageOrientation::rightMirrored:
      return {0, -1, w, -1, 0, h, 0, 0, 1};  // X = h - y, Y = w - x
    case ImageOrientation::left:
      return {0, -1, w, 1, 0, 0, 0, 0, 1};  // X = y, Y = w - x
  }
  return cv::Matx33d::eye();
}

// Pixel-edge transform to the pixel-centre transform that OpenCV's warps use.
cv::Matx33d centred(const cv::Matx33d& edges) {
  const cv::Matx33d toEdge(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), toCentre(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
  return toCentre * edges * toEdge;
}

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// A new bitmap for a result, with a matrix header over its pixels, so that OpenCV writes the result
// where the image keeps it (one allocation, no copy).
struct Target {
  std::shared_ptr<PixelStorage> storage;
  cv::Mat mat;
};

Target newTarget(int width, int height) {
  auto storage = std::make_shared<PixelStorage>();
  storage->width = width;
  storage->height = height;
  storage->bytesPerRow = static_cast<size_t>(width) * 4;
  storage->bytes.resize(storage->bytesPerRow * static_cast<size_t>(height));
  cv::Mat mat(height, width, CV_8UC4, storage->bytes.data(), storage->bytesPerRow);
  return {std::move(storage), mat};
}

// Smoothstep of Rec. 709 luma in 16-bit fixed point, eight pixels at a time: one pass over the photo that
// reads each pixel once and writes its grey once, which is what the 12-megapixel enhancement is bound by.
// Within 1 grey level of the exact smoothstep of the exact luma.
class FixedPointRamp {
 public:
  // None for ramps that 16 bits cannot follow closely: too narrow or too wide, or below black.
  static std::optional<FixedPointRamp> between(double lowEdge, double highEdge) {
    const double width = (highEdge - lowEdge) * kLumaWhite;
    if (!(lowEdge >= 0 && lowEdge <= 1 && width >= kLumaWhite / 16 && width <= 2 * kLumaWhite)) {
      return std::nullopt;
    }
    FixedPointRamp ramp;
    // Luma is truncated to whole units; half a unit off the low edge centres that error.
    ramp.low_ = static_cast<uint16_t>(std::clamp(std::lround(lowEdge * kLumaWhite - 0.5), 0L, 65535L));
    ramp.width_ = static_cast<uint16_t>(width);
    // The ramp position scaled up to as many bits as 16 hold, then to u in Q15 by a high multiply.
    while ((uint32_t{ramp.width_} << (ramp.shift_ + 1)) <= 65535) ++ramp.shift_;
    ramp.scale_ = static_cast<uint16_t>(
        std::min(std::lround(32768.0 * 65536.0 / (width * (1 << ramp.shift_))), 65535L));
    return ramp;
  }

  void greyRow(const uint8_t* in, uint8_t* out, int count) const {
    int x = 0;
#if CV_SIMD128
    const cv::v_uint32x4 blueAndRed = cv::v_setall_u32(0x00FF00FFu);
    const cv::v_int16x8 blueAndRedWeights = cv::v_reinterpret_as_s16(cv::v_setall_u32(kBlue | kRed << 16));
    const cv::v_int16x8 greenWeight = cv::v_reinterpret_as_s16(cv::v_setall_u32(kGreen));
    const cv::v_uint16x8 low = cv::v_setall_u16(low_), width = cv::v_setall_u16(width_),
                         scale = cv::v_setall_u16(scale_), twoU = cv::v_setall_u16(kTwoU),
                         three = cv::v_setall_u16(kThree), half = cv::v_setall_u16(kHalf),
                         opaque = cv::v_setall_u16(0xFF00);
    auto luma = [&](cv::v_uint32x4 pixels) {
      // 16-bit lanes (blue, red) and (green, alpha), each pair summed with its weights into 32 bits.
      return cv::v_dotprod(cv::v_reinterpret_as_s16(pixels & blueAndRed), blueAndRedWeights) +
             cv::v_dotprod(cv::v_reinterpret_as_s16(cv::v_reinterpret_as_u16(pixels) >> 8), greenWeight);
    };
    for (; x + 8 <= count; x += 8, in += 32, out += 32) {
      const cv::v_int32x4 l0 = luma(cv::v_reinterpret_as_u32(cv::v_load(in)));
      const cv::v_int32x4 l1 = luma(cv::v_reinterpret_as_u32(cv::v_load(in + 16)));
      const cv::v_uint16x8 l = cv::v_reinterpret_as_u16(cv::v_pack(l0 >> kLumaShift, l1 >> kLumaShift));
      const cv::v_uint16x8 t = cv::v_min(l - low, width);  // saturating: below the ramp is 0
      const cv::v_uint16x8 u = cv::v_mul_hi(t << shift_, scale);
      const cv::v_uint16x8 uu = cv::v_mul_hi(u, u);
      const cv::v_uint16x8 g = (cv::v_mul_hi(uu, three - cv::v_mul_hi(u, twoU)) + half) >> kGreyShift;
      cv::v_uint16x8 first, second;
      cv::v_zip(g | (g << 8), g | opaque, first, second);  // b g r a bytes: (g, g), (g, 255)
      cv::v_store(out, cv::v_reinterpret_as_u8(first));
      cv::v_store(out + 16, cv::v_reinterpret_as_u8(second));
    }
#endif
    // The same arithmetic, one pixel at a time.
    for (; x < count; ++x, in += 4, out += 4) {
      const uint32_t l = (kBlue * in[0] + kGreen * in[1] + kRed * in[2]) >> kLumaShift;
      const uint32_t t = std::min(l > low_ ? l - low_ : 0u, uint32_t{width_});
      const uint32_t u = ((t << shift_) * scale_) >> 16;
      const uint32_t uu = (u * u) >> 16;
      const uint32_t g = (((uu * (kThree - ((u * kTwoU) >> 16))) >> 16) + kHalf) >> kGreyShift;
      out[0] = out[1] = out[2] = static_cast<uint8_t>(g), out[3] = 255;
    }
  }

 private:
  // Rec. 709 weights summing to exactly 2^15, so white is 255 << 15; luma then in Q7 (white 32640).
  static constexpr uint32_t kRed = 6966, kGreen = 23436, kBlue = 2366;
  static constexpr int kLumaShift = 8;
  static constexpr double kLumaWhite = 255 << 7;
  // u in Q15, u^2 in Q14; (3 - 2u) x 255 x 64 = kThree - u x kTwoU / 2^16; grey = u^2 (3 - 2u) 255 in Q4.
  static constexpr uint32_t kThree = 48960, kTwoU = 65280, kHalf = 8;
  static constexpr int kGreyShift = 4;

  uint16_t low_ = 0;
  uint16_t width_ = 0;
  uint16_t scale_ = 0;
  int shift_ = 0;
};

// Any ramp, through a table of the smoothstep over luma in 16.16 fixed point.
class TableRamp {
 public:
  TableRamp(double lowEdge, double highEdge) : grey_(kEntries) {
    for (size_t i = 0; i < kEntries; ++i) {
      const double luma = static_cast<double>(i) / static_cast<double>(kEntries - 1);
      const double u = std::clamp((luma - lowEdge) / (highEdge - lowEdge), 0.0, 1.0);
      grey_[i] = static_cast<uint8_t>(std::lround(255 * u * u * (3 - 2 * u)));
    }
  }

  void greyRow(const uint8_t* in, uint8_t* out, int count) const {
    for (int x = 0; x < count; ++x, in += 4, out += 4) {
      const uint8_t g = grey_[(kBlue * in[0] + kGreen * in[1] + kRed * in[2]) >> 8];
      out[0] = g, out[1] = g, out[2] = g, out[3] = 255;
    }
  }

 private:
  static constexpr uint32_t kRed = 13933, kGreen = 46871, kBlue = 4732;  // sum 65536: white is 255 << 16
  static constexpr size_t kEntries = (255u << 8) + 1;                    // index: luma >> 8
  std::vector<uint8_t> grey_;
};

// Whether a bitmap of this many pixels across and down may be made: at least one pixel, sides that fit an
// int with room to spare, and no more pixels than the largest photo we decode.
bool isSensibleOutputSize(double width, double height) {
  constexpr double kLargestSide = 32768;
  return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide &&
         width * height <= static_cast<double>(Image::kMaximumDecodedPixels);
}

}  // namespace

std::optional<Image> perspectiveCorrected(const Image& image, const std::array<Point, 4>& c) {
  if (image.empty()) return std::nullopt;
  for (const auto& p : c) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  }
  const double width = std::max(distance(c[0], c[1]), distance(c[3], c[2]));
  const double height = std::max(distance(c[0], c[3]), distance(c[1], c[2]));
  // Bounded before any narrowing to int, so that a wild quadrilateral cannot ask for an absurd bitmap.
  const double roundedWidth = std::round(width), roundedHeight = std::round(height);
  if (!isSensibleOutputSize(roundedWidth, roundedHeight)) return std::nullopt;
  const int w = static_cast<int>(roundedWidth), h = static_cast<int>(roundedHeight);

  // Output pixel edges -> upright picture edges -> stored edges, sampled at pixel centres.
  const cv::Point2f from[4] = {{0, 0},
                               {static_cast<float>(w), 0},
                               {static_cast<float>(w), static_cast<float>(h)},
                               {0, static_cast<float>(h)}};
  cv::Point2f to[4];
  for (size_t i = 0; i < 4; ++i) to[i] = {static_cast<float>(c[i].x), static_cast<float>(c[i].y)};
  cv::Matx33d homography;
  try {
    homography = cv::getPerspectiveTransform(from, to, cv::DECOMP_LU);
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  if (!cv::checkRange(cv::Mat(homography))) return std::nullopt;
  const cv::Matx33d map =
      centred(uprightToStored(image.orientation(), image.pixelWidth(), image.pixelHeight()) * homography);
  Target out = newTarget(w, h);
  cv::warpPerspective(matView(image), out.mat, map, out.mat.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_REPLICATE);
  return Image::fromStorage(std::move(out.storage));
}

std::optional<Image> smoothstepThreshold(const Image& image, double lowEdge, double highEdge) {
  if (image.empty() || !(highEdge > lowEdge)) return std::nullopt;
  const cv::Mat source = matView(image);
  Target out = newTarget(source.cols, source.rows);
  auto eachRow = [&](const auto& ramp) {
    for (int y = 0; y < source.rows; ++y) {
      ramp.greyRow(source.ptr<uint8_t>(y), out.mat.ptr<uint8_t>(y), source.cols);
    }
  };
  if (const auto ramp = FixedPointRamp::between(lowEdge, highEdge)) {
    eachRow(*ramp);
  } else {
    eachRow(TableRamp(lowEdge, highEdge));
  }
  return Image::fromStorage(std::move(out.storage), 1.0, image.orientation()).normalized();
}

std::optional<Image> rotatedPixels(const Image& image, double radians, bool mirrorLeftRight,
                                   bool mirrorTopBottom) {
  if (image.empty() || !std::isfinite(radians)) return std::nullopt;
  const cv::Mat source = matView(image);
  const double w = source.cols, h = source.rows;

  const double quarter = radians / (std::numbers::pi / 2);
  const double nearest = std::round(quarter);
  if (std::abs(quarter - nearest) * (std::numbers::pi / 2) < kQuarterTurnTolerance) {
    cv::Mat out = source.clone();
    if (mirrorLeftRight && mirrorTopBottom) {
      cv::flip(out, out, -1);
    } else if (mirrorLeftRight) {
      cv::flip(out, out, 1);
    } else if (mirrorTopBottom) {
      cv::flip(out, out, 0);
    }
    // Reduced while still a double: a huge turn count does not fit any integer.
    const double turns = std::fmod(std::fmod(nearest, 4.0) + 4.0, 4.0);
    switch (static_cast<int>(turns)) {
      case 1:
        cv::rotate(out, out, cv::ROTATE_90_CLOCKWISE);
        break;
      case 2:
        cv::rotate(out, out, cv::ROTATE_180);
        break;
      case 3:
        cv::rotate(out, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
      default:
        break;
    }
    return Image::fromStorage(storageFromMat(out));
  }

  const double cs = std::cos(radians), sn = std::sin(radians);
  const double W = std::abs(w * cs) + std::abs(h * sn), H = std::abs(w * sn) + std::abs(h * cs);
  const int outW = std::max(1, static_cast<int>(std::lround(W))),
            outH = std::max(1, static_cast<int>(std::lround(H)));
  // In pixel-edge coordinates, y down: centre the stored pixels, mirror, turn clockwise, move to the middle.
  const double sx = mirrorLeftRight ? -1 : 1, sy = mirrorTopBottom ? -1 : 1;
  const cv::Matx33d toCentre(1, 0, -w / 2, 0, 1, -h / 2, 0, 0, 1);
  const cv::Matx33d mirror(sx, 0, 0, 0, sy, 0, 0, 0, 1);
  const cv::Matx33d turn(cs, -sn, 0, sn, cs, 0, 0, 0, 1);
  const cv::Matx33d toMiddle(1, 0, W / 2, 0, 1, H / 2, 0, 0, 1);
  const cv::Matx33d forward = centred(toMiddle * turn * mirror * toCentre);
  const cv::Matx23d affine(forward(0, 0), forward(0, 1), forward(0, 2), forward(1, 0), forward(1, 1),
                           forward(1, 2));
  Target out = newTarget(outW, outH);
  cv::warpAffine(source, out.mat, affine, out.mat.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(0, 0, 0, 0));
  return Image::fromStorage(std::move(out.storage));
}

std::optional<Image> croppedPixels(const Image& image, const Rect& rect) {
  if (image.empty()) return std::nullopt;
  const Rect r = rect.standardized();
  if (!std::isfinite(r.minX()) || !std::isfinite(r.minY()) || !std::isfinite(r.maxX()) ||
      !std::isfinite(r.maxY())) {
    return std::nullopt;
  }
  // Widened to whole pixels, then clipped to the bitmap.
  const double x0 = std::max(std::floor(r.minX()), 0.0), y0 = std::max(std::floor(r.minY()), 0.0);
  const double x1 = std::min(std::ceil(r.maxX()), static_cast<double>(image.pixelWidth()));
  const double y1 = std::min(std::ceil(r.maxY()), static_cast<double>(image.pixelHeight()));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  const cv::Rect roi(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                     static_cast<int>(y1 - y0));
  return Image::fromStorage(storageFromMat(matView(image)(roi)));
}

std::optional<Image> rescaledPixels(const Image& image, double factor) {
  if (image.empty() || !(factor > 0) || !std::isfinite(factor)) return std::nullopt;
  const double w = image.pixelWidth() * factor, h = image.pixelHeight() * factor;
  if (!isSensibleOutputSize(w, h)) return std::nullopt;
  const cv::Size size(static_cast<int>(w), static_cast<int>(h));
  Target out = newTarget(size.width, size.height);
  cv::resize(matView(image), out.mat, size, 0, 0, factor < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  return Image::fromStorage(std::move(out.storage), 1.0, image.orientation());
}

}  // namespace vorla::platform
