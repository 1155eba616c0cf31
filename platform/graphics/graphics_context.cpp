/*
 * Draws paths, images and text into a cairo image surface sized in pixels but scaled so callers
 * work in points, and reads the pixels back. Text goes through layoutLines, which wraps by words
 * or characters and adds an ellipsis, always on a per-thread measuring context so drawn and
 * measured lines agree; textRuns then splits each line between the context's font and fontconfig
 * fallback faces. Layers are nested cairo groups, with Native counting open masks so
 * endMaskedLayer knows whether to pop two groups or one. A thread-local pointer, set by
 * CurrentScope, names the current context.
 */
#include "platform/graphics/graphics_context.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/graphics/image_pattern.h"
#include "platform/text/utf8.h"

namespace vorla::platform {

// Owns the surface and the cairo context drawing into it; the destructor frees the context before
// its surface.
struct GraphicsContext::Native {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  // Mask patterns waiting for endMaskedLayer, one per open masked layer.
  int openMasks = 0;
};

namespace {

thread_local GraphicsContext* tCurrentContext = nullptr;

void setColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void addPath(cairo_t* cr, const BezierPath& path) {
  cairo_new_path(cr);
  for (const auto& e : path.elements()) {
    switch (e.type) {
      case BezierPath::ElementType::moveTo:
        cairo_move_to(cr, e.points[0].x, e.points[0].y);
        break;
      case BezierPath::ElementType::lineTo:
        cairo_line_to(cr, e.points[0].x, e.points[0].y);
        break;
      case BezierPath::ElementType::curveTo:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                       e.points[2].y);
        break;
      case BezierPath::ElementType::closeSubpath:
        cairo_close_path(cr);
        break;
    }
  }
}

// An empty family falls back to the system family; only semibold and heavier select cairo's bold,
// every lighter weight draws as normal, and no slant is ever set.
void selectFont(cairo_t* cr, const Font& font) {
  cairo_select_font_face(cr, font.familyName.empty() ? Font::kSystemFamily : font.familyName.c_str(),
                         CAIRO_FONT_SLANT_NORMAL,
                         font.isBold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font.pointSize);
}

// A context only for measuring text, one per thread.
cairo_t* measuringContext() {
  // A 1×1 surface with an unscaled context, so text measures at one unit per point; the
  // thread_local holder frees both when its thread ends.
  struct Holder {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Holder() {
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  };
  thread_local Holder holder;
  return holder.cr;
}

// Variation selectors, joiners and keycap marks belong to the character before them and are drawn in
// its font.
bool joinsPrevious(char32_t code) {
  return (code >= 0xFE00 && code <= 0xFE0F) || code == 0x200D || code == 0x20E3 ||
         (code >= 0xE0020 && code <= 0xE007F);
}

// Pictographs shown as emoji unless asked otherwise (the emoticon, symbol and transport blocks), as a
// phone shows them: in colour, whatever the text font has.
bool isEmojiPresentation(char32_t code) {
  return code >= 0x1F300 && code <= 0x1FAFF;
}

// A face with a glyph for `code`, a colour one first when `colour`, found once through fontconfig and
// kept for the process; none when no installed font has one.
cairo_font_face_t* fallbackFace(char32_t code, bool colour) {
  // The cache is shared by every thread, so the lock is held for the whole lookup, fontconfig
  // search included.
  static std::mutex mutex;
  static std::unordered_map<uint64_t, cairo_font_face_t*> faces;
  std::lock_guard lock(mutex);
  // The colour flag sits above the code point's bits, so one character asked for with and without
  // colour is cached under two keys.
  const uint64_t key = (static_cast<uint64_t>(colour) << 32) | code;
  if (auto found = faces.find(key); found != faces.end()) return found->second;
  cairo_font_face_t* face = nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, code);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  // Only a preference: the loop below still takes a font without colour if it is the first in the
  // sorted order that covers the character.
  if (colour) FcPatternAddBool(pattern, FC_COLOR, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  // The best match may still lack the character (the default sans family weighs more than the charset),
  // so the first font in fontconfig's order that has it is taken.
  FcResult result = FcResultNoMatch;
  if (FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
    for (int i = 0; i < fonts->nfont && !face; ++i) {
      FcCharSet* covered = nullptr;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &covered) != FcResultMatch ||
          !FcCharSetHasChar(covered, code)) {
        continue;
      }
      if (FcPattern* font = FcFontRenderPrepare(nullptr, pattern, fonts->fonts[i])) {
        face = cairo_ft_font_face_create_for_pattern(font);
        FcPatternDestroy(font);
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  // A null face is cached too, so a character no installed font covers is searched for only once.
  faces.emplace(key, face);
  return face;
}

bool hasGlyph(cairo_scaled_font_t* font, std::string_view character) {
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  const cairo_status_t status =
      cairo_scaled_font_text_to_glyphs(font, 0, 0, character.data(), static_cast<int>(character.size()),
                                       &glyphs, &count, nullptr, nullptr, nullptr);
  // Glyph index 0 is the font's missing glyph, so mapping the character to it, or a failed
  // conversion, counts as absent.
  const bool found = status == CAIRO_STATUS_SUCCESS && count > 0 && glyphs[0].index != 0;
  cairo_glyph_free(glyphs);
  return found;
}

// A piece of a line and the face that draws it: the context's own font (none) or a fallback for
// characters that font lacks, such as emoji.
struct TextRun {
  std::string text;
  cairo_font_face_t* face = nullptr;
};

// Each UTF-8 character gets the context's own font (null face), a colour fallback when it is an
// emoji, or a plain fallback when it is non-ASCII and the own font lacks it; neighbours with the
// same face share one run.
std::vector<TextRun> textRuns(cairo_t* cr, std::string_view text) {
  // Text all in ASCII is the common case and every text font covers it.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return {{std::string(text), nullptr}};
  }
  cairo_scaled_font_t* own = cairo_get_scaled_font(cr);
  std::vector<TextRun> runs;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    const std::string_view character = text.substr(at, end - at);
    const char32_t code = firstCodePoint(character);
    // A pictograph, or a character asked to show as emoji by the selector after it.
    const bool emoji = isEmojiPresentation(code) || text.substr(end).starts_with("\uFE0F");
    cairo_font_face_t* face = nullptr;
    // A joining mark takes the previous character's face, even the own font, so it never starts a
    // run; at the text's start it is handled like any other character.
    if (!runs.empty() && joinsPrevious(code)) {
      face = runs.back().face;
    } else {
      if (emoji) face = fallbackFace(code, true);
      // An emoji no colour face covers falls through to a plain fallback, but only when the own
      // font lacks it; ASCII always stays in the own font.
      if (!face && code >= 0x80 && !hasGlyph(own, character)) face = fallbackFace(code, false);
    }
    // Example: "ab", a pictograph, then "c" give three runs: "ab" in the own font, the pictograph
    // in its colour face, "c" in the own font again.
    if (runs.empty() || runs.back().face != face) runs.push_back({std::string(), face});
    runs.back().text.append(character);
    at = end;
  }
  return runs;
}

// Calls `use` with each run and the context set to its face, then restores the context's own font.
template <typename Use>
void forEachRun(cairo_t* cr, std::string_view text, Use use) {
  // A fallback face is set only between save and restore, so the size from selectFont still
  // applies and the own font returns for the next run.
  for (const auto& run : textRuns(cr, text)) {
    if (!run.face) {
      use(run);
      continue;
    }
    cairo_save(cr);
    cairo_set_font_face(cr, run.face);
    use(run);
    cairo_restore(cr);
  }
}

// Sums each run's advance measured in its own face, so mixed-font text measures exactly as
// showText moves.
double textWidth(cairo_t* cr, const std::string& text) {
  double width = 0;
  forEachRun(cr, text, [&](const TextRun& run) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, run.text.c_str(), &extents);
    width += extents.x_advance;
  });
  return width;
}

// Runs are drawn end to end on one baseline, each starting where the previous run's advance ended.
void showText(cairo_t* cr, double x, double y, const std::string& text) {
  forEachRun(cr, text, [&](const TextRun& run) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, run.text.c_str(), &extents);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, run.text.c_str());
    x += extents.x_advance;
  });
}

constexpr std::string_view kEllipsis = "\u2026";

bool truncates(LineBreakMode mode) {
  return mode == LineBreakMode::byTruncatingHead || mode == LineBreakMode::byTruncatingTail ||
         mode == LineBreakMode::byTruncatingMiddle;
}

// Byte offsets where the characters of UTF-8 text begin, then the text's end.
std::vector<size_t> characterStarts(std::string_view text) {
  // The final entry lets at[i + 1] - at[i] give character i's byte length. Example: "aé" (three
  // bytes) gives 0, 1, 3.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

double textWidth(cairo_t* cr, std::string_view text) {
  return textWidth(cr, std::string(text));
}

// Breaks a piece wider than maxWidth at characters, each line holding at least one character; every
// full line goes to `lines`, the rest is returned.
std::string breakAtCharacters(cairo_t* cr, std::string_view piece, double maxWidth,
                              std::vector<std::string>& lines) {
  // Grows each line one character while the longer prefix fits. Example: "abcd" at 10 points a
  // character and maxWidth 25 emits "ab" and returns "cd"; a character wider than maxWidth still
  // gets a line, since end starts one past first.
  const std::vector<size_t> at = characterStarts(piece);
  const size_t count = at.size() - 1;
  size_t first = 0;
  while (first < count) {
    size_t end = first + 1;
    while (end < count && textWidth(cr, piece.substr(at[first], at[end + 1] - at[first])) <= maxWidth) ++end;
    if (end == count) break;
    lines.emplace_back(piece.substr(at[first], at[end] - at[first]));
    first = end;
  }
  return std::string(piece.substr(at[first]));
}

// Greedy word wrap of one paragraph; a word wider than a line is broken at a character.
void wrapParagraph(cairo_t* cr, std::string_view paragraph, double maxWidth, LineBreakMode mode,
                   std::vector<std::string>& lines) {
  // Blanks are ignored here; the full lines are appended inside the call, before push_back adds
  // the remainder as the last line.
  if (mode == LineBreakMode::byCharWrapping) {
    lines.push_back(breakAtCharacters(cr, paragraph, maxWidth, lines));
    return;
  }
  std::string line;
  size_t at = 0;
  while (at < paragraph.size()) {
    // Each blank separates words, so two blanks in a row give an empty word and survive inside a
    // line; the blank at a wrap point is dropped.
    size_t next = paragraph.find(' ', at);
    if (next == std::string_view::npos) next = paragraph.size();
    const std::string_view word = paragraph.substr(at, next - at);
    const std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (textWidth(cr, candidate) <= maxWidth) {
      line = candidate;
    } else {
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      // A word too wide even alone is split: its full pieces become lines and its remainder starts
      // the new line, which later words may join.
      line =
          textWidth(cr, word) <= maxWidth ? std::string(word) : breakAtCharacters(cr, word, maxWidth, lines);
    }
    // After the last word next equals the size, so at passes it; an empty paragraph skips the loop
    // and yields one empty line.
    at = next + 1;
  }
  lines.push_back(line);
}

std::string trimmed(std::string_view text, bool front, bool back) {
  while (front && !text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (back && !text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The line with an ellipsis where the mode puts it, keeping as much of the line as fits.
std::string withEllipsis(cairo_t* cr, std::string_view line, double maxWidth, LineBreakMode mode) {
  const std::vector<size_t> at = characterStarts(line);
  const size_t count = at.size() - 1;
  // Keeps `kept` characters: the last ones for head, the first ones for tail and any other mode,
  // and for middle the odd one goes to the front (kept 5 keeps 3 in front, 2 at the end); blanks
  // beside the ellipsis are trimmed.
  auto shown = [&](size_t kept) {
    switch (mode) {
      case LineBreakMode::byTruncatingHead:
        return std::string(kEllipsis) + trimmed(line.substr(at[count - kept]), true, false);
      case LineBreakMode::byTruncatingMiddle: {
        const size_t front = (kept + 1) / 2, back = kept / 2;
        return trimmed(line.substr(0, at[front]), false, true) + std::string(kEllipsis) +
               trimmed(line.substr(at[count - back]), true, false);
      }
      default:
        return trimmed(line.substr(0, at[kept]), false, true) + std::string(kEllipsis);
    }
  };
  // The most characters that fit with the ellipsis (widths grow with the characters kept).
  size_t low = 0, high = count;
  // mid rounds up so low = mid always moves; if not even the bare ellipsis fits, low stays 0 and
  // only the ellipsis is returned.
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (textWidth(cr, shown(mid)) <= maxWidth) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return shown(low);
}

// Explicit newlines always break; see GraphicsContext::textLines. Malformed UTF-8 and noncharacters
// are shown as U+FFFD: cairo refuses such text and, measuring or drawing it, stops drawing anything
// else on the context.
std::vector<std::string> layoutLines(cairo_t* cr, std::string_view given, double maxWidth, int numberOfLines,
                                     LineBreakMode mode) {
  const std::string valid = displayableUTF8(given);
  const std::string_view text = valid;
  // Wrapping needs a positive width; a single clipping or truncating line keeps each paragraph
  // whole and leaves overflow to the clip or the ellipsis.
  const bool wraps =
      maxWidth > 0 && !(numberOfLines == 1 && (truncates(mode) || mode == LineBreakMode::byClipping));
  std::vector<std::string> lines;
  size_t start = 0;
  // Running once past the last newline makes "a\n" give the lines "a" and "", and empty text one
  // empty line, so back() below always has a line.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view paragraph = text.substr(start, end - start);
    if (wraps) {
      wrapParagraph(cr, paragraph, maxWidth, mode, lines);
    } else {
      lines.emplace_back(paragraph);
    }
    start = end + 1;
  }
  bool cut = false;
  if (numberOfLines > 0 && static_cast<int>(lines.size()) > numberOfLines) {
    lines.resize(static_cast<size_t>(numberOfLines));
    cut = true;
  }
  // The last kept line gets the ellipsis when lines were dropped, even if it fits, or when it is
  // itself too wide.
  if (truncates(mode) && maxWidth > 0 && (cut || textWidth(cr, lines.back()) > maxWidth)) {
    lines.back() = withEllipsis(cr, lines.back(), maxWidth, mode);
  }
  return lines;
}

}  // namespace

GraphicsContext::GraphicsContext(Size size, double scale, bool opaque)
    : size_(size), scale_(scale > 0 ? scale : 1.0), native_(std::make_unique<Native>()) {
  // Rounds up to keep partial pixels, less 1e-9 so floating-point error just above an integer adds
  // no pixel, and at least 1; 10.5 points at scale 2 give 21 pixels. A scale of 0 or less became
  // 1.
  pixelWidth_ = std::max(1, static_cast<int>(std::ceil(std::max(0.0, size.width) * scale_ - 1e-9)));
  pixelHeight_ = std::max(1, static_cast<int>(std::ceil(std::max(0.0, size.height) * scale_ - 1e-9)));
  native_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth_, pixelHeight_);
  native_->cr = cairo_create(native_->surface);
  if (opaque) {
    cairo_set_source_rgb(native_->cr, 0, 0, 0);
    cairo_paint(native_->cr);
  }
  cairo_scale(native_->cr, scale_, scale_);
}

GraphicsContext::~GraphicsContext() {
  cairo_destroy(native_->cr);
  cairo_surface_destroy(native_->surface);
}

void GraphicsContext::saveGState() {
  cairo_save(native_->cr);
}
void GraphicsContext::restoreGState() {
  cairo_restore(native_->cr);
}
void GraphicsContext::translateBy(double x, double y) {
  cairo_translate(native_->cr, x, y);
}
void GraphicsContext::scaleBy(double sx, double sy) {
  cairo_scale(native_->cr, sx, sy);
}
void GraphicsContext::rotateBy(double radians) {
  cairo_rotate(native_->cr, radians);
}

void GraphicsContext::concatenate(const AffineTransform& t) {
  // Same layout as ours: x' = xx*x + xy*y + x0.
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(native_->cr, &m);
}

void GraphicsContext::clip(const Rect& rect) {
  cairo_new_path(native_->cr);
  cairo_rectangle(native_->cr, rect.minX(), rect.minY(), rect.width(), rect.height());
  cairo_clip(native_->cr);
}

void GraphicsContext::clip(const BezierPath& path, FillRule rule) {
  addPath(native_->cr, path);
  cairo_set_fill_rule(native_->cr,
                      rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(native_->cr);
}

void GraphicsContext::fill(const Rect& rect, const Color& color) {
  cairo_new_path(native_->cr);
  cairo_rectangle(native_->cr, rect.minX(), rect.minY(), rect.width(), rect.height());
  setColor(native_->cr, color);
  cairo_fill(native_->cr);
}

void GraphicsContext::fill(const BezierPath& path, const Color& color, FillRule rule) {
  addPath(native_->cr, path);
  cairo_set_fill_rule(native_->cr,
                      rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  setColor(native_->cr, color);
  cairo_fill(native_->cr);
}

void GraphicsContext::stroke(const BezierPath& path, const Color& color, double lineWidth) {
  if (lineWidth <= 0) return;
  addPath(native_->cr, path);
  setColor(native_->cr, color);
  cairo_set_line_width(native_->cr, lineWidth);
  cairo_stroke(native_->cr);
}

void GraphicsContext::draw(const Image& image, const Rect& rect, double alpha) {
  if (image.empty() || rect.isEmpty()) return;
  cairo_t* cr = native_->cr;
  // The image's size at scale 1 is its pixel size, so the scale below maps its pixels onto the
  // rect, and the clip keeps the paint inside the rect.
  const Size pixels = image.withScale(1, image.orientation()).size();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
  cairo_clip(cr);
  cairo_translate(cr, rect.minX(), rect.minY());
  cairo_scale(cr, rect.width() / pixels.width, rect.height() / pixels.height);
  if (cairo_pattern_t* pattern = createImagePattern(cr, image)) {
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pattern_destroy(pattern);
  }
  cairo_restore(cr);
}

void GraphicsContext::drawTinted(const Image& image, const Rect& rect, const Color& color) {
  if (image.empty() || rect.isEmpty()) return;
  cairo_t* cr = native_->cr;
  const Size pixels = image.withScale(1, image.orientation()).size();
  cairo_save(cr);
  cairo_translate(cr, rect.minX(), rect.minY());
  cairo_scale(cr, rect.width() / pixels.width, rect.height() / pixels.height);
  setColor(cr, color);
  if (cairo_pattern_t* pattern = createImagePattern(cr, image)) {
    // Nothing beyond the image's edges: the mask is not clipped to the rect.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
  }
  cairo_restore(cr);
}

void GraphicsContext::drawText(std::string_view text, const Font& font, const Color& color, const Rect& rect,
                               TextAlignment alignment, int numberOfLines, LineBreakMode mode) {
  if (text.empty()) return;
  cairo_t* cr = native_->cr;
  cairo_save(cr);
  cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
  cairo_clip(cr);
  selectFont(cr, font);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  setColor(cr, color);
  // The first baseline sits one ascent below the rect's top; each further line moves down by the
  // font's height.
  double y = rect.minY() + fe.ascent;
  // Lines are laid out as measureText() measures them, at one point per unit: at another scale the
  // hinted widths differ slightly, and a label sized to its text would otherwise lose its last letters.
  cairo_t* measuring = measuringContext();
  selectFont(measuring, font);
  for (const auto& line : layoutLines(measuring, text, rect.width(), numberOfLines, mode)) {
    // Alignment widths come from the drawing context itself; left, natural and justified all start
    // at the rect's left edge.
    const double w = textWidth(cr, line);
    double x = rect.minX();
    if (alignment == TextAlignment::center) x = rect.midX() - w / 2;
    if (alignment == TextAlignment::right) x = rect.maxX() - w;
    showText(cr, x, y, line);
    y += fe.height;
  }
  cairo_restore(cr);
}

Size GraphicsContext::measureText(std::string_view text, const Font& font, double maxWidth, int numberOfLines,
                                  LineBreakMode mode) {
  if (text.empty()) return {};
  cairo_t* cr = measuringContext();
  selectFont(cr, font);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const auto lines = layoutLines(cr, text, maxWidth, numberOfLines, mode);
  double width = 0;
  for (const auto& line : lines) width = std::max(width, textWidth(cr, line));
  // Both sizes round up to whole points, and the height counts every laid-out line, empty ones
  // included.
  return {std::ceil(width), std::ceil(fe.height * static_cast<double>(lines.size()))};
}

std::vector<std::string> GraphicsContext::textLines(std::string_view text, const Font& font, double maxWidth,
                                                    int numberOfLines, LineBreakMode mode) {
  if (text.empty()) return {};
  cairo_t* cr = measuringContext();
  selectFont(cr, font);
  return layoutLines(cr, text, maxWidth, numberOfLines, mode);
}

double GraphicsContext::lineHeight(const Font& font) {
  cairo_t* cr = measuringContext();
  selectFont(cr, font);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  return fe.height;
}

void GraphicsContext::beginTransparencyLayer() {
  cairo_push_group(native_->cr);
}

// The group is composited as one image, so overlapping shapes inside it fade once rather than
// each.
void GraphicsContext::endTransparencyLayer(double alpha) {
  cairo_pop_group_to_source(native_->cr);
  cairo_paint_with_alpha(native_->cr, alpha);
}

void GraphicsContext::beginMask() {
  cairo_push_group(native_->cr);
  ++native_->openMasks;
}

void GraphicsContext::endMaskedLayer() {
  cairo_t* cr = native_->cr;
  // With no mask open this ends a plain layer at full alpha.
  if (native_->openMasks == 0) {
    endTransparencyLayer(1.0);
    return;
  }
  --native_->openMasks;
  // The mask group is on top and pops first; the content group beneath becomes the source, shown
  // only where the mask has alpha.
  cairo_pattern_t* mask = cairo_pop_group(cr);
  cairo_pop_group_to_source(cr);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
}

const uint8_t* GraphicsContext::pixelData() const {
  // Flushing makes cairo's pending drawing visible in the bytes handed out.
  cairo_surface_flush(native_->surface);
  return cairo_image_surface_get_data(native_->surface);
}

size_t GraphicsContext::bytesPerRow() const {
  return static_cast<size_t>(cairo_image_surface_get_stride(native_->surface));
}

Image GraphicsContext::makeImage() const {
  cairo_surface_flush(native_->surface);
  const uint8_t* src = cairo_image_surface_get_data(native_->surface);
  const int stride = cairo_image_surface_get_stride(native_->surface);
  // Rows are packed at four bytes a pixel, as the surface stride may be wider.
  std::vector<uint8_t> pixels(static_cast<size_t>(pixelWidth_) * pixelHeight_ * 4);
  for (int y = 0; y < pixelHeight_; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * stride;
    uint8_t* d = pixels.data() + static_cast<size_t>(y) * pixelWidth_ * 4;
    for (int x = 0; x < pixelWidth_; ++x, s += 4, d += 4) {
      // Undoes premultiplication with rounding, capped at 255: 64 at alpha 128 becomes (64·255 +
      // 64) / 128 = 128; fully transparent pixels become all zero.
      const unsigned a = s[3];
      if (a == 0) {
        std::memset(d, 0, 4);
        continue;
      }
      d[0] = static_cast<uint8_t>(std::min(255u, (s[0] * 255 + a / 2) / a));
      d[1] = static_cast<uint8_t>(std::min(255u, (s[1] * 255 + a / 2) / a));
      d[2] = static_cast<uint8_t>(std::min(255u, (s[2] * 255 + a / 2) / a));
      d[3] = static_cast<uint8_t>(a);
    }
  }
  return Image::fromBGRA(pixels.data(), pixelWidth_, pixelHeight_, static_cast<size_t>(pixelWidth_) * 4,
                         scale_);
}

bool GraphicsContext::writePNG(const std::string& path) const {
  return cairo_surface_write_to_png(native_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

GraphicsContext* GraphicsContext::current() {
  return tCurrentContext;
}

// Restores the replaced context on destruction, so scopes must end in reverse order of creation.
GraphicsContext::CurrentScope::CurrentScope(GraphicsContext& context) : previous_(tCurrentContext) {
  tCurrentContext = &context;
}

GraphicsContext::CurrentScope::~CurrentScope() {
  tCurrentContext = previous_;
}

}  // namespace vorla::platform
