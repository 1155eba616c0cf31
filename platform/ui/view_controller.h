#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/responder.h"

namespace vorla::platform {

class NavigationController;
class View;

// How a presented controller covers its presenter; the platform's raw values. Full screen (and
// current context) hides the presenter, which then disappears; the others leave it on screen.
enum class ModalPresentationStyle {
  fullScreen = 0,
  pageSheet = 1,
  formSheet = 2,
  currentContext = 3,
  custom = 4,
  overFullScreen = 5,
  overCurrentContext = 6,
  popover = 7,
  none = -1,
  automatic = -2,
};

enum InterfaceOrientationMask : uint32_t {
  kInterfaceOrientationMaskPortrait = 1 << 1,
  kInterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
  kInterfaceOrientationMaskLandscapeRight = 1 << 3,
  kInterfaceOrientationMaskLandscapeLeft = 1 << 4,
  kInterfaceOrientationMaskLandscape = (1 << 3) | (1 << 4),
  kInterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
  kInterfaceOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

// Where a controller's view is in its appearance cycle.
enum class AppearanceState { disappeared, appearing, appeared, disappearing };

// One view transition, as tests read it back.
struct TransitionRecord {
  enum class Kind { present, dismiss, push, pop, setViewControllers };
  Kind kind;
  std::weak_ptr<class ViewController> from;  // presenter, or the navigation controller
  std::weak_ptr<class ViewController> to;    // presented / dismissed / pushed / popped / new top
  bool animated = false;
};

// The view transitions made so far in the process, the latest kMaxRecords of them (main thread only).
// Few are kept: a record's weak references keep the memory of screens made with make_shared, and a
// host that runs journey after journey would otherwise hold hundreds of gone screens' worth.
class TransitionLog {
 public:
  static constexpr size_t kMaxRecords = 32;

  static const std::vector<TransitionRecord>& records();
  static void clear();
  static void add(TransitionRecord record);
};

// A screen's controller: loads its view lazily, goes through the appearance cycle, contains child
// controllers, and presents and dismisses other controllers modally.
//
// Appearance calls come in this order for every transition: the disappearing controller's
// viewWillDisappear, the appearing one's viewWillAppear, (the animation), the appearing one's
// viewDidAppear, the disappearing one's viewDidDisappear, then the completion. Children whose
// views are inside their parent's view follow their parent. Animated transitions finish after
// kTransitionDurationSeconds on the main queue's clock; others finish before the call returns.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  static constexpr double kTransitionDurationSeconds = 0.35;

  ViewController();
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The view, loaded on first use (loadView(), then viewDidLoad() once).
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded();
  // Sets the view; a loadView() override (or a scene factory) calls it.
  void setView(std::shared_ptr<View> view);

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  AppearanceState appearanceState() const { return appearanceState_; }
  // Drives the appearance cycle (containers call these for the controllers they show).
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title);

  // Containment. addChild() calls willMove(this) on the child; the caller adds the child's view and
  // then calls didMove(this). removeFromParent() calls didMove(nullptr) after the caller's willMove(nullptr).
  std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
  void addChild(const std::shared_ptr<ViewController>& child);
  void removeFromParent();
  virtual void willMove(ViewController* parent) { (void)parent; }
  virtual void didMove(ViewController* parent) { (void)parent; }

  // Modal presentation. A controller presents at most one other; a request to present while one is
  // shown does nothing. A child presents through its outermost parent.
  // dismiss(): a controller that presents something dismisses that (and everything it presents in
  // turn); otherwise it asks its presenter to dismiss it; a controller neither presenting nor
  // presented does nothing and its completion is not called.
  // Requests that arrive while one of the controllers involved is in an animated transition wait
  // for that transition to end.
  void present(const std::shared_ptr<ViewController>& controller, bool animated,
               std::function<void()> completion = {});
  void dismiss(bool animated, std::function<void()> completion = {});
  std::shared_ptr<ViewController> presentedViewController() const;
  std::shared_ptr<ViewController> presentingViewController() const;
  ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // The nearest navigation controller among this controller and its parents.
  std::shared_ptr<NavigationController> navigationController() const;
  NavigationItem& navigationItem() { return navigationItem_; }
  const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

  virtual bool prefersStatusBarHidden() const { return false; }
  void setNeedsStatusBarAppearanceUpdate() { ++statusBarAppearanceUpdates_; }
  int statusBarAppearanceUpdateCount() const { return statusBarAppearanceUpdates_; }
  virtual uint32_t supportedInterfaceOrientations() const {
    return kInterfaceOrientationMaskAllButUpsideDown;
  }

  Responder* nextResponder() const override;

 protected:
  // For containers: the deferred-request machinery around their own animated transitions.
  bool isInTransition() const { return inTransition_; }
  void setInTransition(bool inTransition);
  void deferUntilTransitionEnds(std::function<void()> request);

 private:
  friend class View;
  friend class Window;
  void viewEnteredWindow();
  void viewLeftWindow();
  bool isVisibleInWindow() const;
  std::shared_ptr<ViewController> presentationHost();
  void forwardAppearanceToChildren(bool begin, bool isAppearing, bool animated);

  std::shared_ptr<View> view_;
  std::optional<std::string> title_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::automatic;
  AppearanceState appearanceState_ = AppearanceState::disappeared;
  bool appearanceAnimated_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool inTransition_ = false;
  std::vector<std::function<void()>> deferred_;
  NavigationItem navigationItem_;
  std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
  int statusBarAppearanceUpdates_ = 0;
};

}  // namespace vorla::platform
