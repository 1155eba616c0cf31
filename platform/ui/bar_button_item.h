#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/color.h"
#include "platform/image/image.h"

namespace vorla::platform {

// An item of a navigation bar or a toolbar: a title, an image or a system item, with a
// target-action that tests can fire through performAction().
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
 public:
  enum class Style { plain = 0, bordered = 1, done = 2 };
  // The platform's system items that the library uses, with their raw values.
  enum class SystemItem {
    done = 0,
    cancel = 1,
    edit = 2,
    save = 3,
    add = 4,
    flexibleSpace = 5,
    fixedSpace = 6
  };
  using Action = std::function<void(BarButtonItem& sender)>;

  BarButtonItem() = default;
  static std::shared_ptr<BarButtonItem> withTitle(std::optional<std::string> title,
                                                  Style style = Style::plain);
  static std::shared_ptr<BarButtonItem> withImage(std::optional<Image> image, Style style = Style::plain);
  static std::shared_ptr<BarButtonItem> withSystemItem(SystemItem item);

  // The target is held weakly: once it is gone, the action does nothing.
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, void (T::*method)()) {
    std::weak_ptr<T> weak = target;
    action_ = [weak, method](BarButtonItem&) {
      if (auto t = weak.lock()) ((*t).*method)();
    };
  }
  void setAction(Action action) { action_ = std::move(action); }
  bool hasAction() const { return static_cast<bool>(action_); }
  // What a tap on an enabled item does: runs the action.
  void performAction();

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image) { image_ = std::move(image); }
  std::optional<SystemItem> systemItem() const { return systemItem_; }
  Style style() const { return style_; }
  void setStyle(Style style) { style_ = style; }
  std::optional<Color> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color) { tintColor_ = color; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  double width() const { return width_; }
  void setWidth(double width) { width_ = width; }

 private:
  std::optional<std::string> title_;
  std::optional<Image> image_;
  std::optional<SystemItem> systemItem_;
  Style style_ = Style::plain;
  std::optional<Color> tintColor_;
  bool enabled_ = true;
  double width_ = 0;
  Action action_;
};

// What a view controller shows in a navigation bar while it is on top of the stack.
class NavigationItem {
 public:
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides) { hidesBackButton_ = hides; }
  const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { back_ = std::move(item); }
  // Whether the last change of an item asked for animation.
  bool lastChangeAnimated() const { return lastChangeAnimated_; }

 private:
  std::optional<std::string> title_;
  std::shared_ptr<BarButtonItem> left_;
  std::shared_ptr<BarButtonItem> right_;
  std::shared_ptr<BarButtonItem> back_;
  bool hidesBackButton_ = false;
  bool lastChangeAnimated_ = false;
};

}  // namespace vorla::platform
