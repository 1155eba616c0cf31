#pragma once

#include <array>
#include <memory>
#include <optional>

#include "documents/scanner/edit_scan_corner_view.h"
#include "documents/scanner/quadrilateral.h"
#include "platform/graphics/bezier_path.h"
#include "platform/graphics/color.h"
#include "platform/image/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

namespace vorla {

// The transparent view laid over a camera preview or a still image to show a document outline, in its
// own coordinates (points, origin top left, y down). Not editable (camera screens): a thin white outline
// with a translucent white fill, each new outline sliding in. Editable (corner-editing screens):
// everything outside the outline dimmed, a round handle on each corner that a drag moves. Main thread.
class QuadrilateralView : public platform::View {
 public:
  static constexpr platform::Size highlightedCornerViewSize{75, 75};
  static constexpr platform::Size cornerViewSize{20, 20};
  static constexpr double kPathAnimationSeconds = 0.2;
  static constexpr const char* kPathAnimationKey = "path";
  static constexpr platform::Color kEditableFill = platform::Color::white(0.0, 0.6);
  static constexpr platform::Color kDisplayFill = platform::Color::white(1.0, 0.5);

  explicit QuadrilateralView(const platform::Rect& frame = {});

  // Stores and draws the outline; the handles follow it when editable.
  void display(const Quadrilateral& quad, bool animated);
  // Takes the outline off the screen; `quad` keeps it, and the next layout pass with new bounds draws it.
  void hideQuad();

  bool editable() const { return editable_; }
  // Every assignment, even of the current mode, redraws the outline and re-centres the handles.
  void setEditable(bool editable);
  std::optional<platform::Color> strokeColor() const { return strokeColor_; }
  // The colour of the outline and of every handle's ring.
  void setStrokeColor(std::optional<platform::Color> color);

  // Moves one corner (and its handle) to the point, held inside the overlay. Nothing without an outline.
  void dragCorner(EditScanCornerView& cornerView, platform::Point point);
  // Enlarges the handle of the corner to show the loupe image; only on an editable overlay.
  void highlightCorner(CornerPosition position, const platform::Image& image);
  // Shrinks every handle back and brings back the dimming.
  void clearCornerHighlights();

  const std::shared_ptr<EditScanCornerView>& cornerView(CornerPosition position) const;

  const std::optional<Quadrilateral>& quad() const { return quad_; }
  bool isHighlighted() const { return isHighlighted_; }
  const std::shared_ptr<platform::ShapeLayer>& quadLayer() const { return quadLayer_; }
  const std::shared_ptr<platform::View>& quadView() const { return quadView_; }

  // Keeps the outline's layer the size of the overlay, redrawing the stored outline when it changes.
  void layoutSubviews() override;

  // The path drawn for an outline: the outline itself, or when editable its reversal plus the
  // overlay's bounds, so that the non-zero fill covers only the area outside it.
  platform::BezierPath outlinePath(const Quadrilateral& quad) const;

 private:
  void drawOutline(const Quadrilateral& quad, bool animated);
  void centerCornerViews(const Quadrilateral& quad);
  void setHighlighted(bool highlighted);

  std::shared_ptr<platform::ShapeLayer> quadLayer_;
  std::shared_ptr<platform::View> quadView_;
  std::optional<Quadrilateral> quad_;
  bool editable_ = false;
  std::optional<platform::Color> strokeColor_;
  bool isHighlighted_ = false;
  // Top left, top right, bottom right, bottom left.
  std::array<std::shared_ptr<EditScanCornerView>, 4> cornerViews_;
};

}  // namespace vorla
