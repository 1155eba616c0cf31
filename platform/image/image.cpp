/*
 * Holds pixels as shared, immutable BGRA storage (4 bytes per pixel, rows bytesPerRow apart),
 * which an Image wraps together with a scale and an EXIF-style orientation, and converts them to
 * and from JPEG and PNG. Loading goes from file to bytes to decode. load reads the signature first
 * and the rest only for a recognised format. decode checks the size the header announces before
 * OpenCV allocates, converts any depth and channel count to 8-bit BGRA, and takes the orientation
 * from a JPEG's EXIF block. Pixels stay as stored: normalized and pngData turn them upright, while
 * jpegData records the orientation in an EXIF segment instead.
 */
#include "platform/image/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/image_cv.h"

namespace vorla::platform {
namespace {

constexpr uint16_t kExifOrientationTag = 0x0112;

// Bytes in file order; bigEndian decides whether the first byte is the high one.
uint16_t read16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t read32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                   : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

// The orientation tag of a JPEG's EXIF block (1 when there is none or it cannot be read).
int exifOrientationOfJPEG(std::span<const uint8_t> jpeg) {
  // A JPEG starts with FF D8; each following segment is FF, a marker byte and a big-endian length
  // that counts itself but not the two marker bytes, hence the step of 2 + length.
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 1;
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return 1;
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xD9 || marker == 0xDA) return 1;  // end of image or start of scan: no EXIF before it
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // A segment running past the end stops the scan rather than reading outside the span.
    if (length < 2 || at + 2 + length > jpeg.size()) return 1;
    const uint8_t* segment = jpeg.data() + at + 4;
    const size_t size = length - 2;
    // At least 14 bytes: the 6-byte identifier plus the TIFF header's byte order, magic number and
    // first-IFD offset (8 bytes).
    if (marker == 0xE1 && size >= 14 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
      const uint8_t* tiff = segment + 6;
      const size_t tiffSize = size - 6;
      // 'MM' or 'II' sets the byte order of every later number in the block.
      const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
      if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
      // In size_t: an offset near 4 GiB must not wrap around the bounds check.
      const size_t ifd = read32(tiff + 4, bigEndian);
      // The IFD must lie inside the block with room for its 2-byte entry count.
      if (ifd > tiffSize || tiffSize - ifd < 2) return 1;
      const uint16_t count = read16(tiff + ifd, bigEndian);
      for (uint16_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each: tag, type, count, then four value bytes, where a SHORT value
        // occupies the first two, at entry + 8.
        const size_t entry = ifd + 2 + size_t{i} * 12;
        if (entry > tiffSize || tiffSize - entry < 12) return 1;
        if (read16(tiff + entry, bigEndian) == kExifOrientationTag) {
          const int value = read16(tiff + entry + 8, bigEndian);
          // Values outside 1 to 8 count as upright.
          return value >= 1 && value <= 8 ? value : 1;
        }
      }
      return 1;
    }
    at += 2 + length;
  }
  return 1;
}

enum class Codec { none, jpeg, png };

Codec codecOf(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return Codec::jpeg;
  if (bytes.size() >= sizeof kPNG && std::memcmp(bytes.data(), kPNG, sizeof kPNG) == 0) return Codec::png;
  return Codec::none;
}

struct PixelSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// The frame size a JPEG announces in its first start-of-frame segment, before any scan.
std::optional<PixelSize> jpegFrameSize(std::span<const uint8_t> jpeg) {
  // Only called after codecOf has seen the JPEG signature, so the scan starts past its first two
  // bytes.
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // Compared against the remaining size so the check cannot overflow; the loop condition keeps
    // that subtraction from going below zero.
    if (length < 2 || length > jpeg.size() - at - 2) return std::nullopt;
    // Markers C0 to CF are frame headers except C4, C8 and CC. After the length come the precision
    // (1 byte), then height and width (2 bytes each, big-endian), hence height at p + 1 and width
    // at p + 3.
    const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                              marker != 0xCC;
    if (startOfFrame) {
      // 7 bytes cover the length field itself, the precision, the height and the width.
      if (length < 7) return std::nullopt;
      const uint8_t* p = jpeg.data() + at + 4;
      return PixelSize{read16(p + 3, true), read16(p + 1, true)};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// The size in a PNG's header chunk, which must come first.
std::optional<PixelSize> pngSize(std::span<const uint8_t> png) {
  // The 8-byte signature, the chunk length (4) and the type IHDR (4) come first; width and height
  // follow as big-endian 32-bit numbers at 16 and 20.
  if (png.size() < 24 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  return PixelSize{read32(png.data() + 16, true), read32(png.data() + 20, true)};
}

// An APP1 segment holding only the orientation tag, big-endian TIFF.
std::vector<uint8_t> exifSegment(int orientation) {
  return {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,  // marker, length 34, identifier
          'M',  'M',  0x00, 0x2A, 0,   0,   0,   8,          // TIFF header, first IFD at 8
          0x00, 0x01,                                        // one entry
          0x01, 0x12, 0x00, 0x03, 0,   0,   0,   1,          // orientation, SHORT, count 1
          0x00, static_cast<uint8_t>(orientation), 0, 0,     // value
          0,    0,    0,    0};                              // no next IFD
}

// Returns the pixels as displayed, each case undoing its orientation; for up it returns src
// itself, sharing its data.
cv::Mat normalizedMat(const cv::Mat& src, ImageOrientation orientation) {
  cv::Mat out;
  switch (orientation) {
    case ImageOrientation::up: return src;
    case ImageOrientation::down: cv::rotate(src, out, cv::ROTATE_180); break;
    case ImageOrientation::left: cv::rotate(src, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case ImageOrientation::right: cv::rotate(src, out, cv::ROTATE_90_CLOCKWISE); break;
    case ImageOrientation::upMirrored: cv::flip(src, out, 1); break;
    case ImageOrientation::downMirrored: cv::flip(src, out, 0); break;
    // A transpose alone mirrors across the main diagonal; rightMirrored also flips both axes,
    // mirroring across the other diagonal.
    case ImageOrientation::leftMirrored: cv::transpose(src, out); break;
    case ImageOrientation::rightMirrored:
      cv::transpose(src, out);
      cv::flip(out, out, -1);
      break;
  }
  return out;
}

}  // namespace

ImageOrientation orientationFromExif(int tag) {
  switch (tag) {
    case 2: return ImageOrientation::upMirrored;
    case 3: return ImageOrientation::down;
    case 4: return ImageOrientation::downMirrored;
    case 5: return ImageOrientation::leftMirrored;
    case 6: return ImageOrientation::right;
    case 7: return ImageOrientation::rightMirrored;
    case 8: return ImageOrientation::left;
    default: return ImageOrientation::up;
  }
}

// The inverse of orientationFromExif for every enumerator; the final return is reached only by
// values outside the enumeration.
int exifFromOrientation(ImageOrientation orientation) {
  switch (orientation) {
    case ImageOrientation::up: return 1;
    case ImageOrientation::upMirrored: return 2;
    case ImageOrientation::down: return 3;
    case ImageOrientation::downMirrored: return 4;
    case ImageOrientation::leftMirrored: return 5;
    case ImageOrientation::right: return 6;
    case ImageOrientation::rightMirrored: return 7;
    case ImageOrientation::left: return 8;
  }
  return 1;
}

// Quarter turns, where the displayed width is the stored height.
bool swapsAxes(ImageOrientation o) {
  return o == ImageOrientation::left || o == ImageOrientation::right || o == ImageOrientation::leftMirrored ||
         o == ImageOrientation::rightMirrored;
}

std::shared_ptr<const PixelStorage> storageFromMat(const cv::Mat& bgra) {
  // An empty matrix gives empty storage with zero sizes rather than failing the type assertion.
  if (bgra.empty()) return std::make_shared<PixelStorage>();
  CV_Assert(bgra.type() == CV_8UC4);
  // Copies into storage whose rows are exactly width * 4 bytes apart, whatever the source's step.
  return storageWrittenBy(bgra.cols, bgra.rows, [&](cv::Mat& target) { bgra.copyTo(target); });
}

std::shared_ptr<const PixelStorage> storageWrittenBy(int width, int height,
                                                     const std::function<void(cv::Mat& bgra)>& write) {
  auto storage = std::make_shared<PixelStorage>();
  // Non-positive sizes give empty storage, and write is never called.
  if (width <= 0 || height <= 0) return storage;
  storage->width = width;
  storage->height = height;
  storage->bytesPerRow = static_cast<size_t>(width) * 4;
  storage->bytes.resize(storage->bytesPerRow * static_cast<size_t>(height));
  // target wraps the storage's own bytes, so write must fill it in place; copyTo into a matrix of
  // the same size and type does, and the assertion below stops writers that reallocate.
  cv::Mat target(height, width, CV_8UC4, storage->bytes.data(), storage->bytesPerRow);
  write(target);
  // A writer that made a matrix of another shape or type did not write into the storage.
  CV_Assert(target.data == storage->bytes.data() && target.rows == height && target.cols == width &&
            target.type() == CV_8UC4);
  return storage;
}

// Copies through an Image and keeps only its storage; the scale and orientation are dropped.
PixelBuffer PixelBuffer::fromBGRA(const uint8_t* pixels, int width, int height, size_t bytesPerRow) {
  return PixelBuffer(Image::fromBGRA(pixels, width, height, bytesPerRow).storage());
}

Image Image::fromBGRA(const uint8_t* pixels, int width, int height, size_t bytesPerRow, double scale,
                      ImageOrientation orientation) {
  auto storage = std::make_shared<PixelStorage>();
  // A null pointer or a non-positive size gives an empty image. Rows are copied one by one because
  // the source's bytesPerRow may include padding, while the storage packs them at width * 4;
  // bytesPerRow must be at least width * 4.
  if (pixels && width > 0 && height > 0) {
    storage->width = width;
    storage->height = height;
    storage->bytesPerRow = static_cast<size_t>(width) * 4;
    storage->bytes.resize(storage->bytesPerRow * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      std::memcpy(storage->bytes.data() + static_cast<size_t>(y) * storage->bytesPerRow,
                  pixels + static_cast<size_t>(y) * bytesPerRow, storage->bytesPerRow);
    }
  }
  return fromStorage(std::move(storage), scale, orientation);
}

Image Image::filled(int width, int height, BGRA colour, double scale) {
  // Negative sizes clamp to 0, which gives empty storage; the Scalar's order matches BGRA.
  cv::Mat mat(std::max(height, 0), std::max(width, 0), CV_8UC4, cv::Scalar(colour.b, colour.g, colour.r, colour.a));
  return fromStorage(storageFromMat(mat), scale);
}

Image Image::fromPixelBuffer(const PixelBuffer& buffer, double scale, ImageOrientation orientation) {
  return fromStorage(buffer.storage(), scale, orientation);
}

Image Image::fromStorage(std::shared_ptr<const PixelStorage> storage, double scale, ImageOrientation orientation) {
  Image image;
  image.storage_ = std::move(storage);
  // A non-positive scale falls back to 1, so size() never divides by zero.
  image.scale_ = scale > 0 ? scale : 1.0;
  image.orientation_ = orientation;
  return image;
}

std::optional<Image> Image::decode(std::span<const uint8_t> bytes, double scale) {
  // Only the two formats images arrive in; the header's size is checked before the decoder
  // allocates anything for it.
  std::optional<PixelSize> announced;
  switch (codecOf(bytes)) {
    case Codec::jpeg: announced = jpegFrameSize(bytes); break;
    case Codec::png: announced = pngSize(bytes); break;
    case Codec::none: return std::nullopt;
  }
  // Each side is below 2^32, so the 64-bit product cannot overflow; a zero side is refused as
  // well.
  if (!announced || announced->width == 0 || announced->height == 0 ||
      announced->width * announced->height > kMaximumDecodedPixels) {
    return std::nullopt;
  }
  cv::Mat decoded;
  try {
    // Unchanged keeps the pixels as stored (no EXIF turn) and any alpha channel.
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<uint8_t*>(bytes.data()));
    decoded = cv::imdecode(raw, cv::IMREAD_UNCHANGED);
    if (decoded.empty()) return std::nullopt;
    if (decoded.depth() != CV_8U) {
      // 16-bit samples are scaled by 1/257, so 65535 becomes 255.
      decoded.convertTo(decoded, CV_8U, decoded.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
    }
    switch (decoded.channels()) {
      // Grey and BGR gain an opaque alpha; other channel counts, such as two, are refused.
      case 1: cv::cvtColor(decoded, decoded, cv::COLOR_GRAY2BGRA); break;
      case 3: cv::cvtColor(decoded, decoded, cv::COLOR_BGR2BGRA); break;
      case 4: break;
      default: return std::nullopt;
    }
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  // For a PNG, whose bytes do not start with FF D8, exifOrientationOfJPEG returns 1, so PNGs
  // always come out upright.
  return fromStorage(storageFromMat(decoded), scale, orientationFromExif(exifOrientationOfJPEG(bytes)));
}

namespace {

// Reads up to `count` bytes at the file's current offset; false on an error.
bool readFully(int fd, uint8_t* into, size_t count, size_t& read) {
  // read counts the bytes that arrived before end of file, so true with read < count means the
  // file ended early; interrupted reads are retried.
  read = 0;
  while (read < count) {
    const ssize_t n = ::read(fd, into + read, count - read);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    read += static_cast<size_t>(n);
  }
  return true;
}

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

std::optional<Image> Image::load(const std::filesystem::path& file, double scale) {
  // Without blocking: opening a FIFO would wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // Closes the descriptor on every return below.
  const FileCloser closer{fd};
  struct stat info {};
  // Only regular files: a device or a pipe may never end.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<uint64_t>(info.st_size);
  // The limit is checked before the size decides any allocation.
  if (size > kMaximumFileBytes) return std::nullopt;

  // The signature and a PNG's header first, so other files are not read whole.
  constexpr size_t kHeaderBytes = 33;
  std::vector<uint8_t> bytes(std::min<uint64_t>(size, kHeaderBytes));
  size_t read = 0;
  // A shorter file is read whole here; a short read means it shrank since fstat, and it is
  // refused.
  if (!readFully(fd, bytes.data(), bytes.size(), read) || read != bytes.size()) return std::nullopt;
  const Codec codec = codecOf(bytes);
  if (codec == Codec::none) return std::nullopt;
  if (codec == Codec::png) {
    const auto announced = pngSize(bytes);
    // Only a PNG's size can be known from these bytes; a JPEG's frame header may lie anywhere, so
    // decode checks it once the whole file is read.
    if (!announced || announced->width * announced->height > kMaximumDecodedPixels) return std::nullopt;
  }
  const size_t header = read;
  // For a file of at most 33 bytes, size equals header and nothing more is read.
  bytes.resize(size);
  if (!readFully(fd, bytes.data() + header, bytes.size() - header, read)) return std::nullopt;
  bytes.resize(header + read);  // the file may have shrunk meanwhile
  return decode(bytes, scale);
}

Size Image::size() const {
  // Points are pixels divided by the scale; e.g. 200 x 100 pixels at scale 2, oriented right, give
  // 50 x 100.
  const double w = pixelWidth() / scale_, h = pixelHeight() / scale_;
  return swapsAxes(orientation_) ? Size{h, w} : Size{w, h};
}

BGRA Image::pixelAt(int x, int y) const {
  // Coordinates are in the stored orientation, not the displayed one; outside the pixels, or on an
  // empty image, the result is all zeros.
  if (empty() || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {0, 0, 0, 0};
  const uint8_t* p = bytes() + static_cast<size_t>(y) * bytesPerRow() + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

Image Image::withScale(double scale, ImageOrientation orientation) const {
  // Shares the storage, so no pixels are copied.
  return fromStorage(storage_, scale, orientation);
}

Image Image::normalized() const {
  // Already upright, or empty: the same storage, only marked up.
  if (empty() || orientation_ == ImageOrientation::up) return withScale(scale_, ImageOrientation::up);
  return imageFromMat(normalizedMat(matView(*this), orientation_), scale_);
}

std::vector<uint8_t> Image::jpegData(double compressionQuality) const {
  if (empty()) return {};
  std::vector<uint8_t> out;
  try {
    cv::Mat bgr;
    cv::cvtColor(matView(*this), bgr, cv::COLOR_BGRA2BGR);
    // Quality 0 to 1 becomes OpenCV's 0 to 100, clamped; e.g. 0.9 gives 90.
    const int quality = static_cast<int>(std::lround(std::clamp(compressionQuality, 0.0, 1.0) * 100));
    if (!cv::imencode(".jpg", bgr, out, {cv::IMWRITE_JPEG_QUALITY, quality})) return {};
  } catch (const cv::Exception&) {
    return {};
  }
  // The pixels are encoded as stored, so the orientation goes into an EXIF segment for readers to
  // apply.
  if (orientation_ != ImageOrientation::up && out.size() > 2) {
    // After the JFIF segment when there is one, which must come first.
    size_t at = 2;
    // Skips the APP0 segment: its 2 marker bytes plus its length, which counts itself; e.g. a
    // length of 16 puts the EXIF at 4 + 16 = 20.
    if (out.size() > 6 && out[2] == 0xFF && out[3] == 0xE0) at = 4 + (size_t{out[4]} << 8 | out[5]);
    const auto segment = exifSegment(exifFromOrientation(orientation_));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  }
  return out;
}

std::vector<uint8_t> Image::pngData() const {
  if (empty()) return {};
  std::vector<uint8_t> out;
  try {
    // This PNG carries no orientation, so the pixels are turned upright before encoding.
    if (!cv::imencode(".png", normalizedMat(matView(*this), orientation_), out)) return {};
  } catch (const cv::Exception&) {
    return {};
  }
  return out;
}

}  // namespace vorla::platform
