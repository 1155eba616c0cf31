#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/graphics/bezier_path.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/image/image.h"

namespace vorla::platform {

enum class TextAlignment { left, center, right, natural, justified };

// What becomes of text that does not fit its lines; the platform's raw values. Every mode wraps at
// blanks where lines may wrap, and breaks a word that is wider than a line at a character.
enum class LineBreakMode {
  byWordWrapping = 0,
  byCharWrapping = 1,  // wraps at any character
  byClipping = 2,
  byTruncatingHead = 3,   // "…end"
  byTruncatingTail = 4,   // "start…"
  byTruncatingMiddle = 5  // "sta…end"
};

// A bitmap drawing context in points (y down) backed by cairo; pixels = points x scale.
// Used for view drawing, the renderer and image redrawing. One thread at a time.
class GraphicsContext {
 public:
  // A context for `size` points at `scale`; transparent unless `opaque` (then black).
  explicit GraphicsContext(Size size, double scale = 1.0, bool opaque = false);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  Size size() const { return size_; }
  double scale() const { return scale_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }

  void saveGState();
  void restoreGState();
  void translateBy(double x, double y);
  void scaleBy(double sx, double sy);
  void rotateBy(double radians);
  void concatenate(const AffineTransform& transform);
  void clip(const Rect& rect);
  void clip(const BezierPath& path, FillRule rule);

  void fill(const Rect& rect, const Color& color);
  void fill(const BezierPath& path, const Color& color, FillRule rule);
  void stroke(const BezierPath& path, const Color& color, double lineWidth);
  // Draws the image as displayed (orientation applied) stretched into the rect.
  void draw(const Image& image, const Rect& rect, double alpha = 1.0);
  // Fills the colour through the image's alpha (how template images are drawn).
  void drawTinted(const Image& image, const Rect& rect, const Color& color);
  // Lines of text, wrapped at word boundaries to the rect's width, from the rect's top, clipped to the
  // rect. numberOfLines 0 means as many as the text needs.
  void drawText(std::string_view text, const Font& font, const Color& color, const Rect& rect,
                TextAlignment alignment = TextAlignment::natural, int numberOfLines = 1,
                LineBreakMode mode = LineBreakMode::byWordWrapping);
  // The size the text needs, wrapped to maxWidth (0 means no wrapping).
  static Size measureText(std::string_view text, const Font& font, double maxWidth = 0, int numberOfLines = 1,
                          LineBreakMode mode = LineBreakMode::byWordWrapping);
  // The lines drawText() draws: explicit newlines always break; with maxWidth (0: no wrapping) a line
  // wraps at blanks and a word wider than a line breaks at a character; with a single line and a
  // clipping or truncating mode nothing wraps. When the text takes more than numberOfLines lines, or a
  // line stays wider than maxWidth, a truncating mode ends the last line with an ellipsis.
  static std::vector<std::string> textLines(std::string_view text, const Font& font, double maxWidth,
                                            int numberOfLines, LineBreakMode mode);
  // The height of one line of the font.
  static double lineHeight(const Font& font);

  // Everything drawn until the matching end is composited at once with the alpha, optionally
  // through a mask drawn between beginMask() and the end.
  void beginTransparencyLayer();
  void endTransparencyLayer(double alpha);
  // Masked drawing: beginTransparencyLayer(); content; beginMask(); mask content; endMaskedLayer().
  void beginMask();
  void endMaskedLayer();

  // The pixels drawn so far.
  Image makeImage() const;
  // The same as stored, without a copy: premultiplied BGRA rows of bytesPerRow() bytes, valid
  // until the next drawing call (how the display backend shows a frame).
  const uint8_t* pixelData() const;
  size_t bytesPerRow() const;
  bool writePNG(const std::string& path) const;

  // The context that drawing code (View::draw, Image drawing helpers) draws into, if any.
  static GraphicsContext* current();

  // Makes a context current for its lifetime (contexts nest).
  class CurrentScope {
   public:
    explicit CurrentScope(GraphicsContext& context);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

   private:
    GraphicsContext* previous_;
  };

  // Internal: the cairo context, for the platform's own drawing code.
  struct Native;
  Native& native() { return *native_; }

 private:
  Size size_;
  double scale_;
  int pixelWidth_;
  int pixelHeight_;
  std::unique_ptr<Native> native_;
};

}  // namespace vorla::platform
