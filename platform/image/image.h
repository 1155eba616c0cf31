#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/geometry/geometry.h"

namespace vorla::platform {

// How stored pixels are turned for display; the mobile platform's raw values.
enum class ImageOrientation : int {
  up = 0,             // as stored
  down = 1,           // turned 180 degrees
  left = 2,           // stored pixels turned 90 degrees counter-clockwise for display
  right = 3,          // stored pixels turned 90 degrees clockwise for display
  upMirrored = 4,     // mirrored left to right
  downMirrored = 5,   // mirrored top to bottom
  leftMirrored = 6,   // transposed
  rightMirrored = 7,  // transposed the other way
};

// EXIF orientation tag (1...8) <-> orientation; an unknown tag reads as up.
ImageOrientation orientationFromExif(int tag);
int exifFromOrientation(ImageOrientation orientation);
// True for the four orientations that swap width and height on display.
bool swapsAxes(ImageOrientation orientation);

struct BGRA {
  uint8_t b = 0, g = 0, r = 0, a = 255;
  friend bool operator==(const BGRA&, const BGRA&) = default;
};

// 8-bit BGRA pixels, rows of bytesPerRow bytes. Never changed once shared.
struct PixelStorage {
  int width = 0;
  int height = 0;
  size_t bytesPerRow = 0;
  std::vector<uint8_t> bytes;
};

// A camera frame: 32-bit BGRA pixels.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  // Copies the rows of a BGRA frame.
  static PixelBuffer fromBGRA(const uint8_t* pixels, int width, int height, size_t bytesPerRow);
  explicit PixelBuffer(std::shared_ptr<const PixelStorage> storage) : storage_(std::move(storage)) {}

  bool empty() const { return !storage_ || storage_->width == 0 || storage_->height == 0; }
  int width() const { return storage_ ? storage_->width : 0; }
  int height() const { return storage_ ? storage_->height : 0; }
  size_t bytesPerRow() const { return storage_ ? storage_->bytesPerRow : 0; }
  const uint8_t* bytes() const { return storage_ ? storage_->bytes.data() : nullptr; }
  const std::shared_ptr<const PixelStorage>& storage() const { return storage_; }

 private:
  std::shared_ptr<const PixelStorage> storage_;
};

// How a view draws an image: as it is, or as a template filled with the view's tint colour.
enum class ImageRenderingMode { automatic = 0, alwaysOriginal = 1, alwaysTemplate = 2 };

// An image: immutable shared pixels with a scale (points = pixels / scale) and an orientation.
// Copies are cheap and safe to hand to other threads.
class Image {
 public:
  Image() = default;

  static Image fromBGRA(const uint8_t* pixels, int width, int height, size_t bytesPerRow, double scale = 1.0,
                        ImageOrientation orientation = ImageOrientation::up);
  static Image filled(int width, int height, BGRA colour, double scale = 1.0);
  // Shares the frame's pixels.
  static Image fromPixelBuffer(const PixelBuffer& buffer, double scale = 1.0,
                               ImageOrientation orientation = ImageOrientation::up);
  static Image fromStorage(std::shared_ptr<const PixelStorage> storage, double scale = 1.0,
                           ImageOrientation orientation = ImageOrientation::up);
  // The largest image decode() accepts, in pixels.
  static constexpr uint64_t kMaximumDecodedPixels = 100'000'000;

  // JPEG or PNG bytes, recognised by their signature, of at most kMaximumDecodedPixels pixels as
  // the header announces them; a JPEG's EXIF orientation becomes the image's orientation, pixels stay as
  // stored.
  static std::optional<Image> decode(std::span<const uint8_t> bytes, double scale = 1.0);
  // The largest file load() reads.
  static constexpr uint64_t kMaximumFileBytes = 256 * 1024 * 1024;
  // decode() of a regular file of at most kMaximumFileBytes; anything else (a device, a pipe, a
  // directory) is refused without reading, and a file of another format after its first bytes.
  static std::optional<Image> load(const std::filesystem::path& file, double scale = 1.0);

  bool empty() const { return !storage_ || storage_->width == 0 || storage_->height == 0; }
  int pixelWidth() const { return storage_ ? storage_->width : 0; }
  int pixelHeight() const { return storage_ ? storage_->height : 0; }
  double scale() const { return scale_; }
  ImageOrientation orientation() const { return orientation_; }
  // Displayed size in points: pixels / scale, axes swapped for the quarter-turn orientations.
  Size size() const;

  const uint8_t* bytes() const { return storage_ ? storage_->bytes.data() : nullptr; }
  size_t bytesPerRow() const { return storage_ ? storage_->bytesPerRow : 0; }
  const std::shared_ptr<const PixelStorage>& storage() const { return storage_; }
  // The stored pixel at (x, y); outside the image, transparent black.
  BGRA pixelAt(int x, int y) const;

  // The same pixels shown at another scale or orientation.
  Image withScale(double scale, ImageOrientation orientation) const;
  // Pixels turned and mirrored for display, orientation up, same scale.
  Image normalized() const;

  // JPEG at a quality from 0 to 1, with the EXIF orientation tag when not up; empty on failure.
  std::vector<uint8_t> jpegData(double compressionQuality) const;
  // PNG of the displayed (normalised) pixels; empty on failure.
  std::vector<uint8_t> pngData() const;

  ImageRenderingMode renderingMode() const { return renderingMode_; }
  // The same pixels, drawn by views in the given mode.
  Image withRenderingMode(ImageRenderingMode mode) const {
    Image copy = *this;
    copy.renderingMode_ = mode;
    return copy;
  }

  // Same storage, scale and orientation.
  bool isSameImage(const Image& other) const {
    return storage_ == other.storage_ && scale_ == other.scale_ && orientation_ == other.orientation_;
  }

 private:
  std::shared_ptr<const PixelStorage> storage_;
  double scale_ = 1.0;
  ImageOrientation orientation_ = ImageOrientation::up;
  ImageRenderingMode renderingMode_ = ImageRenderingMode::automatic;
};

}  // namespace vorla::platform
