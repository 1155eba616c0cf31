#include "platform/graphics/image_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/image/image_cv.h"

namespace vorla::platform {
namespace {

// Images whose halved pixels are kept, per drawing thread.
constexpr size_t kKeptSurfaces = 8;

// Where a displayed pixel position (u, v) is in the stored pixels of a width x height image.
cairo_matrix_t displayToStored(ImageOrientation orientation, double width, double height) {
  cairo_matrix_t m;
  // cairo_matrix_init(xx, yx, xy, yy, x0, y0): x = xx u + xy v + x0, y = yx u + yy v + y0.
  switch (orientation) {
    case ImageOrientation::up:
      cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
      break;
    case ImageOrientation::down:
      cairo_matrix_init(&m, -1, 0, 0, -1, width, height);
      break;
    case ImageOrientation::left:
      cairo_matrix_init(&m, 0, 1, -1, 0, width, 0);
      break;
    case ImageOrientation::right:
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, height);
      break;
    case ImageOrientation::upMirrored:
      cairo_matrix_init(&m, -1, 0, 0, 1, width, 0);
      break;
    case ImageOrientation::downMirrored:
      cairo_matrix_init(&m, 1, 0, 0, -1, 0, height);
      break;
    case ImageOrientation::leftMirrored:
      cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
      break;
    case ImageOrientation::rightMirrored:
      cairo_matrix_init(&m, 0, -1, -1, 0, width, height);
      break;
  }
  return m;
}

uint32_t loadPixel(const uint8_t* p) {
  uint32_t pixel;
  std::memcpy(&pixel, p, sizeof pixel);
  return pixel;
}

bool isOpaque(const cv::Mat& bgra) {
  for (int y = 0; y < bgra.rows; ++y) {
    const uint8_t* row = bgra.ptr(y);
    uint32_t all = 0xFFFFFFFFu;
    for (int x = 0; x < bgra.cols; ++x) all &= loadPixel(row + 4 * x);
    if ((all >> 24) != 0xFF) return false;
  }
  return true;
}

// cairo blends premultiplied pixels; BGRA bytes are its ARGB32 on a little-endian machine.
void premultiply(const cv::Mat& bgra, cv::Mat& out) {
  for (int y = 0; y < bgra.rows; ++y) {
    const uint8_t* s = bgra.ptr(y);
    uint8_t* d = out.ptr(y);
    for (int x = 0; x < bgra.cols; ++x, s += 4, d += 4) {
      const unsigned a = s[3];
      d[0] = static_cast<uint8_t>((s[0] * a + 127) / 255);
      d[1] = static_cast<uint8_t>((s[1] * a + 127) / 255);
      d[2] = static_cast<uint8_t>((s[2] * a + 127) / 255);
      d[3] = static_cast<uint8_t>(a);
    }
  }
}

// Each pixel of `out` ((width + 1) / 2 x (height + 1) / 2) the mean of the 2 x 2 pixels of `in` it
// covers; an odd last column or row averages the pixels there are.
void halve(const cv::Mat& in, cv::Mat& out) {
  const int evenWidth = in.cols / 2, evenHeight = in.rows / 2;
  if (evenWidth > 0 && evenHeight > 0) {
    cv::Mat even = out(cv::Rect(0, 0, evenWidth, evenHeight));
    // An exact factor of 2 takes OpenCV's vectorised path; `even` keeps pointing into `out`.
    cv::resize(in(cv::Rect(0, 0, 2 * evenWidth, 2 * evenHeight)), even, even.size(), 0, 0, cv::INTER_AREA);
  }
  auto mean = [](const uint8_t* a, const uint8_t* b, uint8_t* to) {
    for (int c = 0; c < 4; ++c) to[c] = static_cast<uint8_t>((a[c] + b[c] + 1) / 2);
  };
  if (in.cols % 2 != 0) {
    const int x = in.cols - 1;
    for (int y = 0; y < out.rows; ++y) {
      mean(in.ptr(2 * y) + 4 * x, in.ptr(std::min(2 * y + 1, in.rows - 1)) + 4 * x,
           out.ptr(y) + 4 * evenWidth);
    }
  }
  if (in.rows % 2 != 0) {
    const uint8_t* row = in.ptr(in.rows - 1);
    for (int x = 0; x < evenWidth; ++x) mean(row + 8 * x, row + 8 * x + 4, out.ptr(evenHeight) + 4 * x);
  }
}

// `pixels` stays empty when cairo cannot make the surface (too large): it then draws nothing.
cairo_surface_t* newSurface(int width, int height, cv::Mat& pixels) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_flush(surface);
  pixels = cv::Mat(height, width, CV_8UC4, cairo_image_surface_get_data(surface),
                   static_cast<size_t>(cairo_image_surface_get_stride(surface)));
  return surface;
}

const cairo_user_data_key_t kSharedPixelsKey{};

// The stored pixels themselves as a surface (no copy); the surface holds on to them. Null when
// cairo cannot take them as they are.
cairo_surface_t* sharedSurface(const std::shared_ptr<const PixelStorage>& storage) {
  if (storage->bytesPerRow % 4 != 0) return nullptr;
  // cairo only reads a source surface.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(storage->bytes.data()), CAIRO_FORMAT_ARGB32, storage->width, storage->height,
      static_cast<int>(storage->bytesPerRow));
  auto* held = new std::shared_ptr<const PixelStorage>(storage);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kSharedPixelsKey, held, [](void* data) {
        delete static_cast<std::shared_ptr<const PixelStorage>*>(data);
      }) != CAIRO_STATUS_SUCCESS) {
    delete held;
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// Premultiplied and halved `halvings` times, in a surface of its own.
cairo_surface_t* reducedSurface(const cv::Mat& stored, bool opaque, int halvings) {
  cv::Mat pixels;
  if (halvings == 0) {
    cairo_surface_t* surface = newSurface(stored.cols, stored.rows, pixels);
    if (!pixels.empty()) premultiply(stored, pixels);
    cairo_surface_mark_dirty(surface);
    return surface;
  }
  cv::Mat current = stored;
  if (!opaque) {
    current = cv::Mat(stored.rows, stored.cols, CV_8UC4);
    premultiply(stored, current);
  }
  for (int i = 0; i + 1 < halvings; ++i) {
    cv::Mat next((current.rows + 1) / 2, (current.cols + 1) / 2, CV_8UC4);
    halve(current, next);
    current = next;
  }
  cairo_surface_t* surface = newSurface((current.cols + 1) / 2, (current.rows + 1) / 2, pixels);
  if (!pixels.empty()) halve(current, pixels);
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Surfaces made for the images last drawn on this thread, kept while their images live.
class SurfaceCache {
 public:
  ~SurfaceCache() {
    for (auto& entry : entries_) cairo_surface_destroy(entry.surface);
  }

  // A new reference, or null.
  cairo_surface_t* find(const std::shared_ptr<const PixelStorage>& storage, int halvings) {
    std::erase_if(entries_, [](const Entry& entry) {
      if (!entry.storage.expired()) return false;
      cairo_surface_destroy(entry.surface);
      return true;
    });
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      // The same owner, not merely the same address, which a new picture may have taken over.
      const bool same = !it->storage.owner_before(storage) && !storage.owner_before(it->storage);
      if (!same || it->halvings != halvings) continue;
      std::rotate(entries_.begin(), it, it + 1);
      return cairo_surface_reference(entries_.front().surface);
    }
    return nullptr;
  }

  void keep(const std::shared_ptr<const PixelStorage>& storage, int halvings, cairo_surface_t* surface) {
    if (entries_.size() == kKeptSurfaces) {
      cairo_surface_destroy(entries_.back().surface);
      entries_.pop_back();
    }
    entries_.insert(entries_.begin(), {storage, halvings, cairo_surface_reference(surface)});
  }

 private:
  struct Entry {
    std::weak_ptr<const PixelStorage> storage;
    int halvings;
    cairo_surface_t* surface;
  };
  std::vector<Entry> entries_;
};

}  // namespace

cairo_pattern_t* createImagePattern(cairo_t* cr, const Image& image) {
  if (image.empty()) return nullptr;
  const std::shared_ptr<const PixelStorage>& storage = image.storage();
  const int width = storage->width, height = storage->height;

  // Stored pixels per device pixel along the stored axes.
  cairo_matrix_t toDevice;
  cairo_get_matrix(cr, &toDevice);
  const double deviceU = std::hypot(toDevice.xx, toDevice.yx), deviceV = std::hypot(toDevice.xy, toDevice.yy);
  const bool swapped = swapsAxes(image.orientation());
  double perDeviceX = 1 / std::max(1e-9, swapped ? deviceV : deviceU);
  double perDeviceY = 1 / std::max(1e-9, swapped ? deviceU : deviceV);
  int halvings = 0;
  for (int w = width, h = height; perDeviceX >= 2 && perDeviceY >= 2 && w > 1 && h > 1; ++halvings) {
    w = (w + 1) / 2, h = (h + 1) / 2;
    perDeviceX /= 2, perDeviceY /= 2;
  }

  thread_local SurfaceCache cache;
  cairo_surface_t* surface = cache.find(storage, halvings);
  if (!surface) {
    const cv::Mat stored = matView(storage.get());
    const bool opaque = isOpaque(stored);
    if (opaque && halvings == 0) surface = sharedSurface(storage);
    if (!surface) {
      surface = reducedSurface(stored, opaque, halvings);
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // A pattern in error would put the whole context in error: nothing more would be drawn.
        cairo_surface_destroy(surface);
        return nullptr;
      }
      cache.keep(storage, halvings, surface);
    }
  }

  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_surface_destroy(surface);
  const cairo_matrix_t turn = displayToStored(image.orientation(), width, height);
  cairo_matrix_t reduce, matrix;
  cairo_matrix_init_scale(&reduce, std::ldexp(1.0, -halvings), std::ldexp(1.0, -halvings));
  cairo_matrix_multiply(&matrix, &turn, &reduce);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  return pattern;
}

}  // namespace vorla::platform
