/*
 * The scanner's camera screen: a live preview with the detected outline drawn over it, a shutter,
 * Cancel, a flash switch and an Auto/Manual switch. Camera work goes to a ScannerCamera made on
 * first use, which calls back through the ScannerCameraOutput methods at the end of the file. A
 * captured photo is pushed on as an edit screen, while cancel and failures go to the enclosing
 * ScannerScreenContainer. Controls are made lazily by their accessors, and the auto-scan setting
 * and focus live in the shared CaptureSession.
 */
#include "documents/scanner/scanner_view_controller.h"

#include "documents/scanner/capture_session.h"
#include "documents/scanner/edit_scan_view_controller.h"
#include "documents/scanner/scan_image_processing.h"
#include "platform/camera/camera_device.h"
#include "platform/ui/bundle.h"
#include "platform/ui/layout_constraint.h"

namespace vorla {

using platform::BarButtonItem;
using platform::Color;

namespace {

constexpr const char* kFlashSymbol = "bolt.fill";
constexpr const char* kFlashImage = "flash";
constexpr const char* kFlashUnavailableSymbol = "bolt.slash.fill";
constexpr const char* kFlashUnavailableImage = "flashUnavailable";

// Every string on this screen is looked up in the library bundle, with the English text as the
// default value and the comment for translators.
std::string scannerText(const char* key, const char* english, const char* comment) {
  return platform::localizedString(key, {}, platform::Bundle::library(), english, comment);
}

std::string autoText() {
  return scannerText("korvid.scanning.auto", "Auto", "The auto button state");
}
std::string manualText() {
  return scannerText("korvid.scanning.manual", "Manual", "The manual button state");
}

// Available shows the bolt, otherwise the slashed bolt; the tint is passed separately so
// torchChanged can show on as yellow and off as white with the same icon.
void showFlashIcon(BarButtonItem& item, bool available, Color tint) {
  item.setImage(available ? systemOrBundleImage(kFlashSymbol, kFlashImage, &platform::Bundle::library())
                          : systemOrBundleImage(kFlashUnavailableSymbol, kFlashUnavailableImage,
                                                &platform::Bundle::library()));
  item.setTintColor(tint);
}

// One factory for the whole process, held in a function-local static; while it is empty,
// photoCaptured makes an EditScanViewController itself.
ScannerViewController::EditScanScreenFactory& editScanScreenFactory() {
  static ScannerViewController::EditScanScreenFactory factory;
  return factory;
}

}  // namespace

void ScannerViewController::setEditScanScreenFactory(EditScanScreenFactory factory) {
  // Affects every scanner screen that captures afterwards, not just this instance.
  editScanScreenFactory() = std::move(factory);
}

ScannerViewController::ScannerViewController() = default;

ScannerViewController::~ScannerViewController() {
  // Only an observer registered in viewDidLoad is removed; a screen that never loaded has none.
  if (subjectAreaObserver_.valid())
    platform::NotificationCenter::defaultCenter()->removeObserver(subjectAreaObserver_);
}

ScannerCamera& ScannerViewController::camera() {
  // Made on first use, with this screen as its weakly held output; shared_from_this requires the
  // screen to be owned by a shared_ptr.
  if (!camera_)
    camera_ = ScannerCamera::make(std::static_pointer_cast<ScannerViewController>(shared_from_this()));
  return *camera_;
}

std::shared_ptr<CaptureSessionManager> ScannerViewController::captureSessionManager() const {
  // Null until camera() has been called, and whenever no manager could be made.
  return camera_ ? camera_->captureSessionManager() : nullptr;
}

bool ScannerViewController::flashEnabled() const {
  return camera_ && camera_->flashEnabled();
}

ScannerScreenContainer* ScannerViewController::container() const {
  // Null when the navigation controller is missing or is not a ScannerScreenContainer; the actions
  // below then skip their report.
  return dynamic_cast<ScannerScreenContainer*>(navigationController().get());
}

const std::shared_ptr<ShutterButton>& ScannerViewController::shutterButton() {
  if (!shutterButton_) {
    shutterButton_ = std::make_shared<ShutterButton>();
    shutterButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Touch-up-inside runs captureImage, which disables the button until the photo or its failure
    // comes back.
    shutterButton_->addTarget(std::static_pointer_cast<ScannerViewController>(shared_from_this()),
                              &ScannerViewController::captureImage, platform::kControlEventTouchUpInside);
  }
  return shutterButton_;
}

const std::shared_ptr<platform::Button>& ScannerViewController::cancelButton() {
  if (!cancelButton_) {
    cancelButton_ = std::make_shared<platform::Button>();
    cancelButton_->setTitle(scannerText("korvid.scanning.cancel", "Cancel", "The cancel button"),
                            platform::kControlStateNormal);
    cancelButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    cancelButton_->addTarget(std::static_pointer_cast<ScannerViewController>(shared_from_this()),
                             &ScannerViewController::cancelImageScannerController,
                             platform::kControlEventTouchUpInside);
  }
  return cancelButton_;
}

const std::shared_ptr<BarButtonItem>& ScannerViewController::autoScanButton() {
  if (!autoScanButton_) {
    autoScanButton_ = BarButtonItem::withTitle(autoText(), BarButtonItem::Style::plain);
    autoScanButton_->setTintColor(Color::white());
    autoScanButton_->setTarget(std::static_pointer_cast<ScannerViewController>(shared_from_this()),
                               &ScannerViewController::toggleAutoScan);
    // The switch shows the process-wide value, which an earlier scanner screen may have turned off.
    updateAutoScanTitle();
  }
  return autoScanButton_;
}

const std::shared_ptr<BarButtonItem>& ScannerViewController::flashButton() {
  if (!flashButton_) {
    // Created without an image so showFlashIcon alone decides icon and tint; viewDidLoad may swap
    // in the unavailable icon.
    flashButton_ = BarButtonItem::withImage(std::nullopt, BarButtonItem::Style::plain);
    showFlashIcon(*flashButton_, true, Color::white());
    flashButton_->setTarget(std::static_pointer_cast<ScannerViewController>(shared_from_this()),
                            &ScannerViewController::toggleFlash);
  }
  return flashButton_;
}

const std::shared_ptr<platform::ActivityIndicatorView>& ScannerViewController::activityIndicator() {
  if (!activityIndicator_) {
    activityIndicator_ =
        std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorView::Style::gray);
    // Hidden until photoProcessingStarted starts it; photoCaptured and captureFailed stop it,
    // which hides it again.
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  return activityIndicator_;
}

void ScannerViewController::updateAutoScanTitle() {
  // Writes to the field directly, so the button must already exist; toggleAutoScan makes sure of
  // that.
  autoScanButton_->setTitle(CaptureSession::shared().isAutoScanEnabled() ? autoText() : manualText());
}

void ScannerViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setTitle(std::nullopt);
  const auto root = view();
  root->setBackgroundColor(Color::darkGray());
  root->layer()->addSublayer(videoPreviewLayer_);
  quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  quadView_->setEditable(false);
  root->addSubview(quadView_);
  // These accessors create the controls here, before the constraints below read their fields
  // directly.
  root->addSubview(cancelButton());
  root->addSubview(shutterButton());
  root->addSubview(activityIndicator());

  navigationItem().setLeftBarButtonItem(flashButton(), false);
  navigationItem().setRightBarButtonItem(autoScanButton(), false);
  if (!platform::CameraDevice::isFlashAvailable(platform::CameraDevicePosition::back)) {
    // Without a back flash the button shows the slashed icon in light grey from the start.
    showFlashIcon(*flashButton_, false, Color::lightGray());
  }

  const auto safeArea = root->safeAreaLayoutGuide();
  // The quad view fills the whole root, not the safe area, matching the preview layer's frame so
  // quadrilateralInView maps onto the picture as shown.
  platform::LayoutConstraint::activate({
      quadView_->topAnchor().constraintEqualTo(root->topAnchor()),
      quadView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
      quadView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
      quadView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
      shutterButton_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
      shutterButton_->widthAnchor().constraintEqualToConstant(kShutterSizePoints),
      shutterButton_->heightAnchor().constraintEqualToConstant(kShutterSizePoints),
      shutterButton_->bottomAnchor().constraintEqualTo(safeArea.bottomAnchor(), -kShutterBottomMarginPoints),
      activityIndicator_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
      activityIndicator_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
      cancelButton_->leftAnchor().constraintEqualTo(safeArea.leftAnchor(), kCancelLeftMarginPoints),
      cancelButton_->bottomAnchor().constraintEqualTo(safeArea.bottomAnchor(), -kCancelBottomMarginPoints),
  });

  // With delegateAtCreation, a failure while the manager is made reaches captureFailed and so the
  // container.
  camera().loadCamera(videoPreviewLayer_, /*delegateAtCreation=*/true, detector_);
  if (const auto navigation = navigationController())
    originalBarStyle_ = navigation->navigationBar()->barStyle();

  std::weak_ptr<ScannerViewController> weak =
      std::static_pointer_cast<ScannerViewController>(shared_from_this());
  subjectAreaObserver_ = platform::NotificationCenter::defaultCenter()->addObserver(
      platform::kCameraDeviceSubjectAreaDidChangeNotification, nullptr, nullptr,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->subjectAreaDidChange();
      });
}

void ScannerViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  setNeedsStatusBarAppearanceUpdate();
  camera().willAppear();
  if (const auto navigation = navigationController()) {
    navigation->navigationBar()->setBarStyle(platform::BarStyle::blackTranslucent);
  }
}

void ScannerViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // The preview layer is not placed by constraints, so its frame is set to the root's bounds after
  // each layout.
  videoPreviewLayer_->setFrame(view()->layer()->bounds());
}

void ScannerViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (const auto navigation = navigationController()) {
    navigation->navigationBar()->setTranslucent(false);
    // Falls back to the default style when there was no navigation controller at load time.
    navigation->navigationBar()->setBarStyle(originalBarStyle_.value_or(platform::BarStyle::defaultStyle));
  }
  camera().willDisappear();
}

void ScannerViewController::touchesBegan(const platform::TouchSet& touches) {
  ViewController::touchesBegan(touches);
  if (touches.empty()) return;
  const auto root = view();
  // Only the first touch places the focus point.
  const platform::Point point = touches.front().location(root.get());
  // Converted from view points to the unit square of the camera picture that focus() expects.
  const platform::Point devicePoint = videoPreviewLayer_->captureDevicePointOfInterestForPoint(point);
  // The previous square is removed before a new one is centred on the tap, so only one shows.
  CaptureSession::shared().removeFocusRectangle(focusRectangle_, false);
  focusRectangle_ = FocusRectangleView::centeredAt(point);
  root->addSubview(focusRectangle_);
  camera().focus(devicePoint);
}

void ScannerViewController::subjectAreaDidChange() {
  // The square is removed only when the refocus succeeded; a failure leaves it on screen.
  if (camera().subjectAreaDidChange()) CaptureSession::shared().removeFocusRectangle(focusRectangle_, true);
}

void ScannerViewController::captureImage() {
  if (auto* flow = container()) flow->showBlackFlash();
  // Disabled to stop a second press; photoCaptured and captureFailed enable it again.
  shutterButton()->setUserInteractionEnabled(false);
  camera().capture();
}

void ScannerViewController::toggleAutoScan() {
  CaptureSession& shared = CaptureSession::shared();
  // The value lives in the shared CaptureSession, so it carries over to later scanner screens.
  shared.setAutoScanEnabled(!shared.isAutoScanEnabled());
  // Makes the button if it does not exist yet, since updateAutoScanTitle writes to the field
  // directly.
  autoScanButton();
  updateAutoScanTitle();
}

void ScannerViewController::toggleFlash() {
  camera().toggleFlash();
}

void ScannerViewController::cancelImageScannerController() {
  if (auto* flow = container()) flow->scannerScreenDidCancel();
}

void ScannerViewController::showQuad(const std::optional<Quadrilateral>& quad, platform::Size imageSize) {
  if (!quad) {
    quadView_->hideQuad();
    return;
  }
  // quadView_ fills the root, so its bounds are the area the preview fills.
  quadView_->display(quadrilateralInView(*quad, imageSize, quadView_->bounds()), true);
}

void ScannerViewController::photoProcessingStarted() {
  activityIndicator()->startAnimating();
  // Disabled here as well, since processing can start without a press of the shutter.
  shutterButton()->setUserInteractionEnabled(false);
}

void ScannerViewController::photoCaptured(const platform::Image& image,
                                          const std::optional<Quadrilateral>& quad) {
  activityIndicator()->stopAnimating();
  const auto& factory = editScanScreenFactory();
  if (const auto navigation = navigationController()) {
    std::shared_ptr<platform::ViewController> editScreen =
        factory ? factory(image, quad, /*rotateImage=*/true)
                : std::make_shared<EditScanViewController>(image, quad, /*rotateImage=*/true);
    // A factory may return null, and then nothing is pushed; the shutter is enabled again either
    // way.
    if (editScreen) navigation->pushViewController(editScreen, false);
  }
  shutterButton()->setUserInteractionEnabled(true);
}

void ScannerViewController::captureFailed(const ScannerError& error) {
  activityIndicator()->stopAnimating();
  shutterButton()->setUserInteractionEnabled(true);
  // Forwarded to the container only; without one the failure is dropped once the controls are
  // reset.
  if (auto* flow = container()) flow->scannerScreenDidFail(error);
}

void ScannerViewController::torchChanged(TorchState state) {
  switch (state) {
    case TorchState::on:
      showFlashIcon(*flashButton(), true, Color::yellow());
      break;
    case TorchState::off:
      showFlashIcon(*flashButton(), true, Color::white());
      break;
    // Unavailable and unknown both show the slashed icon in light grey, the same as a device found
    // without flash at load.
    case TorchState::unavailable:
    case TorchState::unknown:
      showFlashIcon(*flashButton(), false, Color::lightGray());
      break;
  }
}

}  // namespace vorla
