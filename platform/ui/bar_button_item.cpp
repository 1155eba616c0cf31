/*
 * Builds bar items through factories and runs their actions. Navigation items only store their
 * left and right items and whether the latest change was animated.
 */
#include "platform/ui/bar_button_item.h"

namespace vorla::platform {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::optional<std::string> title, Style style) {
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::optional<Image> image, Style style) {
  auto item = std::make_shared<BarButtonItem>();
  item->image_ = std::move(image);
  item->style_ = style;
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(SystemItem systemItem) {
  auto item = std::make_shared<BarButtonItem>();
  item->systemItem_ = systemItem;
  // Only done and cancel get a title, and done also gets the done style; other system items carry
  // no title.
  if (systemItem == SystemItem::done) {
    item->title_ = "Done";
    item->style_ = Style::done;
  } else if (systemItem == SystemItem::cancel) {
    item->title_ = "Cancel";
  }
  return item;
}

void BarButtonItem::performAction() {
  if (!enabled_ || !action_) return;
  // A strong reference is held while the action runs, and a copy of the action is run. The action
  // can therefore drop the item or replace its own action without destroying the running callable.
  auto keepAlive = weak_from_this().lock();
  auto action = action_;
  action(*this);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  left_ = std::move(item);
  // Left and right setters share this flag, so it reflects whichever was called last.
  lastChangeAnimated_ = animated;
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  right_ = std::move(item);
  lastChangeAnimated_ = animated;
}

}  // namespace vorla::platform
