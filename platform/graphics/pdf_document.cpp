#include "platform/graphics/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace vorla::platform {
namespace {

cairo_status_t appendToVector(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

std::vector<uint8_t> onePagePDF(const Image& image, Size pageSize, const Rect& drawRect, double jpegQuality) {
  std::vector<uint8_t> pdf;
  // Outlives the page: cairo reads the attached JPEG when it writes the page out.
  std::vector<uint8_t> jpeg;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> page;
  {
    // A new PDF surface reads the local time zone for its creation date; two exports at once would
    // otherwise reset the C library's time-zone state together.
    static std::mutex creation;
    std::lock_guard lock(creation);
    page.reset(cairo_pdf_surface_create_for_stream(appendToVector, &pdf, pageSize.width, pageSize.height));
  }
  if (cairo_surface_status(page.get()) != CAIRO_STATUS_SUCCESS) return {};
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(page.get()));
    const Image upright = image.normalized();
    if (!upright.empty() && drawRect.width() > 0 && drawRect.height() > 0) {
      const int w = upright.pixelWidth(), h = upright.pixelHeight();
      // Cairo's RGB24 is B, G, R, unused on little-endian machines: our BGRA rows as they are.
      std::unique_ptr<cairo_surface_t, SurfaceDeleter> picture(
          cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
      if (cairo_surface_status(picture.get()) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(picture.get());
        unsigned char* target = cairo_image_surface_get_data(picture.get());
        const int stride = cairo_image_surface_get_stride(picture.get());
        for (int y = 0; y < h; ++y) {
          std::memcpy(target + static_cast<size_t>(y) * static_cast<size_t>(stride),
                      upright.bytes() + static_cast<size_t>(y) * upright.bytesPerRow(),
                      static_cast<size_t>(w) * 4);
        }
        cairo_surface_mark_dirty(picture.get());
        // Cairo writes the JPEG stream itself into the PDF when one is attached.
        jpeg = upright.jpegData(jpegQuality);
        if (!jpeg.empty()) {
          cairo_surface_set_mime_data(picture.get(), CAIRO_MIME_TYPE_JPEG, jpeg.data(), jpeg.size(), nullptr,
                                      nullptr);
        }
        cairo_translate(cr.get(), drawRect.minX(), drawRect.minY());
        cairo_scale(cr.get(), drawRect.width() / w, drawRect.height() / h);
        cairo_set_source_surface(cr.get(), picture.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
        cairo_rectangle(cr.get(), 0, 0, w, h);
        cairo_fill(cr.get());
      }
    }
    cairo_show_page(cr.get());
  }
  cairo_surface_finish(page.get());
  if (cairo_surface_status(page.get()) != CAIRO_STATUS_SUCCESS) return {};
  page.reset();
  return pdf;
}

}  // namespace vorla::platform
