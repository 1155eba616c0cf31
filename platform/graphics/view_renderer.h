#pragma once

#include <filesystem>

#include "platform/image/image.h"

namespace vorla::platform {

class GraphicsContext;
class Layer;
class View;

// Draws a view tree to pixels: backgrounds, corner radii and borders, clipping, layer contents,
// images by content mode, label and bar text, shape layers' paths, masks, alpha and hidden.
// It first runs the tree's pending layout and display passes. Main thread only.
class ViewRenderer {
 public:
  // The view's bounds at the scale (points x scale pixels), transparent where nothing is drawn.
  static Image render(View& view, double scale = 1.0);
  // The same as a PNG file; false when the file cannot be written.
  static bool writePNG(View& view, const std::filesystem::path& file, double scale = 1.0);
  // Draws the layer, placed in its superlayer's coordinates, into the context.
  static void renderLayer(const Layer& layer, GraphicsContext& context);
  // Draws the layer in its own coordinates (its position and transform are not applied).
  static void renderLayerContents(const Layer& layer, GraphicsContext& context);
};

}  // namespace vorla::platform
