/*
 * Draws a layer tree into a GraphicsContext by recursion. renderLayer places a layer in its
 * superlayer's space inside a saved graphics state, and renderLayerContents paints that layer in
 * its own space, then recurses into each sublayer and into its mask. render and writePNG first run
 * pending layout and display, then paint the view's root layer with the bounds' origin moved to
 * the context's corner, so the output covers exactly the bounds. Opacity and masks wrap the
 * painting in transparency layers: these are opened before anything is drawn and closed after the
 * border, the mask's first.
 */
#include "platform/graphics/view_renderer.h"

#include <algorithm>

#include "platform/graphics/graphics_context.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

namespace vorla::platform {
namespace {

BezierPath outline(const Rect& bounds, double cornerRadius) {
  return cornerRadius > 0 ? BezierPath::roundedRect(bounds, cornerRadius) : BezierPath::rect(bounds);
}

}  // namespace

void ViewRenderer::renderLayer(const Layer& layer, GraphicsContext& context) {
  // Hidden or fully transparent layers are skipped before any state is saved, so nothing needs
  // restoring.
  if (layer.isHidden() || layer.opacity() <= 0) return;
  context.saveGState();
  context.concatenate(layer.transformToSuperlayer());
  renderLayerContents(layer, context);
  context.restoreGState();
}

void ViewRenderer::renderLayerContents(const Layer& layer, GraphicsContext& context) {
  if (layer.isHidden() || layer.opacity() <= 0) return;
  const Rect b = layer.bounds();
  const bool translucent = layer.opacity() < 1;
  const auto& mask = layer.mask();
  // Opacity applies to the layer and all it draws as one group, not to each piece; the mask opens
  // a second, inner group, so the mask acts on the composited content before the opacity does.
  if (translucent) context.beginTransparencyLayer();
  if (mask) context.beginTransparencyLayer();

  const BezierPath shape = outline(b, layer.cornerRadius());
  if (auto background = layer.backgroundColor()) context.fill(shape, *background, FillRule::nonZero);
  // The clip covers contents, drawing and sublayers but not the background; the state is restored
  // before the border, so the border is drawn unclipped.
  if (layer.masksToBounds()) {
    context.saveGState();
    context.clip(shape, FillRule::nonZero);
  }
  if (const auto& contents = layer.contents(); contents && !contents->empty()) {
    context.draw(*contents, contentRect(layer.contentsGravity(), contents->size(), b));
  }
  layer.drawInContext(context);
  if (const View* view = layer.delegateView()) view->drawContent(context);
  for (const auto& sublayer : layer.sublayers()) renderLayer(*sublayer, context);
  if (layer.masksToBounds()) context.restoreGState();
  if (layer.borderWidth() > 0 && layer.borderColor()) {
    const double w = layer.borderWidth();
    // Inset by half the width so the stroke, centred on the path, stays inside the bounds, and the
    // radius shrinks by the same amount, clamped at zero; e.g. width 4 and radius 10 give a path
    // inset by 2 with radius 8.
    context.stroke(outline(b.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2)),
                   *layer.borderColor(), w);
  }

  if (mask) {
    context.beginMask();
    renderLayer(*mask, context);
    context.endMaskedLayer();
  }
  if (translucent) context.endTransparencyLayer(layer.opacity());
}

Image ViewRenderer::render(View& view, double scale) {
  view.layoutIfNeeded();
  view.displayIfNeeded();
  const Rect b = view.bounds();
  GraphicsContext context(b.size, scale);
  // Puts the bounds' origin at the context's top-left; e.g. bounds at (10, 20) are drawn from (0,
  // 0).
  context.translateBy(-b.minX(), -b.minY());
  renderLayerContents(*view.layer(), context);
  return context.makeImage();
}

bool ViewRenderer::writePNG(View& view, const std::filesystem::path& file, double scale) {
  view.layoutIfNeeded();
  view.displayIfNeeded();
  const Rect b = view.bounds();
  GraphicsContext context(b.size, scale);
  context.translateBy(-b.minX(), -b.minY());
  renderLayerContents(*view.layer(), context);
  return context.writePNG(file.string());
}

}  // namespace vorla::platform
