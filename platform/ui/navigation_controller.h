#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace vorla::platform {

class NavigationController;

// Bar styles; the platform's raw values.
enum class BarStyle { defaultStyle = 0, black = 1, blackTranslucent = 2 };

enum class TintAdjustmentMode { automatic = 0, normal = 1, dimmed = 2 };

// A bar of items: a tap that begins and ends on the same item performs its action.
class ItemBar : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 protected:
  // The item drawn under the point, if any.
  virtual std::shared_ptr<BarButtonItem> itemAt(Point point) const = 0;

 private:
  std::weak_ptr<BarButtonItem> pressedItem_;
};

// The bar at the top of a navigation controller; it shows the top controller's navigation item.
class NavigationBar : public ItemBar {
 public:
  static constexpr double kHeight = 44;

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style) { barStyle_ = style; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }
  std::optional<Color> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<Color> color) { barTintColor_ = color; }
  TintAdjustmentMode tintAdjustmentMode() const { return tintAdjustmentMode_; }
  void setTintAdjustmentMode(TintAdjustmentMode mode);
  // Every mode assigned, in order (the bar keeps the history so that tests can see brief changes).
  const std::vector<TintAdjustmentMode>& tintAdjustmentModeHistory() const {
    return tintAdjustmentModeHistory_;
  }
  // The item on show: the top controller's.
  NavigationItem* topItem() const;

  // The item shown on the left: the top item's left item; when it has none, the back button that pops
  // the top controller, unless the top controller is the root or hides it.
  std::shared_ptr<BarButtonItem> leftItem() const;

  void drawContent(GraphicsContext& context) const override;

 private:
  friend class NavigationController;
  // The left or right item.
  std::shared_ptr<BarButtonItem> itemAt(Point point) const override;
  mutable std::shared_ptr<BarButtonItem> backItem_;
  BarStyle barStyle_ = BarStyle::defaultStyle;
  bool translucent_ = true;
  std::optional<Color> barTintColor_;
  TintAdjustmentMode tintAdjustmentMode_ = TintAdjustmentMode::automatic;
  std::vector<TintAdjustmentMode> tintAdjustmentModeHistory_;
  std::weak_ptr<NavigationController> controller_;
};

// The bar at the bottom of a navigation controller, hidden unless asked for.
class Toolbar : public ItemBar {
 public:
  static constexpr double kHeight = 44;

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style) { barStyle_ = style; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }
  const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<BarButtonItem>> items) { items_ = std::move(items); }

  void drawContent(GraphicsContext& context) const override;

 private:
  // The items that take room (spaces do not), in order.
  std::vector<std::shared_ptr<BarButtonItem>> shownItems() const;
  std::shared_ptr<BarButtonItem> itemAt(Point point) const override;
  BarStyle barStyle_ = BarStyle::defaultStyle;
  bool translucent_ = true;
  std::vector<std::shared_ptr<BarButtonItem>> items_;
};

// A stack of controllers of which the top one is shown, under a navigation bar and over an
// optional toolbar. Pushes and pops go through the same appearance cycle as presentations (see
// ViewController); an animated one ends after kTransitionDurationSeconds on the main queue's clock,
// and requests made meanwhile wait for it.
class NavigationController : public ViewController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> rootViewController = nullptr);

  std::vector<std::shared_ptr<ViewController>> viewControllers();
  std::shared_ptr<ViewController> topViewController();
  // The controller presented over the navigation controller, else the top one.
  std::shared_ptr<ViewController> visibleViewController();

  void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
  // The popped controller; none when only the root is left.
  std::shared_ptr<ViewController> popViewController(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

  const std::shared_ptr<NavigationBar>& navigationBar() const { return navigationBar_; }
  bool isNavigationBarHidden() const { return navigationBar_->isHidden(); }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  const std::shared_ptr<Toolbar>& toolbar() const { return toolbar_; }
  bool isToolbarHidden() const { return toolbar_->isHidden(); }
  void setToolbarHidden(bool hidden, bool animated = false);
  // Whether the last change of the bars' visibility asked for animation.
  bool lastBarVisibilityChangeAnimated() const { return lastBarChangeAnimated_; }

  uint32_t supportedInterfaceOrientations() const override;
  void loadView() override;
  void viewDidLayoutSubviews() override;

 private:
  friend class ViewController;
  void adoptPendingChildren();
  void toolbarItemsChanged(const ViewController* controller);
  // Shows `to` in place of `from` (either may be null) with the appearance cycle.
  void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                  bool animated, std::vector<std::shared_ptr<ViewController>> leaving,
                  std::vector<std::shared_ptr<ViewController>> arriving);
  void layoutContent();

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> navigationBar_;
  std::shared_ptr<Toolbar> toolbar_;
  bool lastBarChangeAnimated_ = false;
};

}  // namespace vorla::platform
