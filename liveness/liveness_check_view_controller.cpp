/*
 * Builds and runs the liveness screen: camera view, face guide, labels, close button and error
 * panel, with a LivenessChallengeSequence that drives the labels through the output calls and a
 * delegate that hears the outcome. Frames arrive on the camera queue in didOutputFrame, which
 * touches phase_, the sequence's any-thread members and, under frameMutex_, the camera and
 * detector; detector answers come back to handleDetectedFaces with the frame's attempt ticket.
 * phase_ goes from analysing to photoWanted, then photoTaken when one frame is kept, and closed on
 * handover or teardown. Screens are built by make; viewDidLoad starts everything once camera
 * access is authorised.
 */
#include "liveness/liveness_check_view_controller.h"

#include "liveness/spoken_code_challenge.h"
#include "platform/camera/camera_authorization.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/bezier_path.h"
#include "platform/graphics/color.h"
#include "platform/ui/bundle.h"
#include "platform/ui/layout_constraint.h"
#include "service/vorla_utilities.h"

namespace vorla {
namespace {

using platform::Color;
using platform::Font;
using platform::LayoutConstraint;

constexpr const char* kCameraAccessDenied = "Camera access denied";
constexpr const char* kOkTitle = "Ok";
constexpr const char* kKeepSteadyText = "Keep Steady, Don't move a lot";
constexpr const char* kWarningText = "Good light, no glasses, no hat: your face alone in the oval";

constexpr double kSideMarginPoints = 24;
constexpr double kCloseButtonSizePoints = 44;
// The oval is 72% of the guide's width and 1.35 times as tall as it is wide; FaceGuideView's
// layout works an example.
constexpr double kFaceOvalWidthFraction = 0.72;
constexpr double kFaceOvalAspect = 1.35;  // height over width
constexpr double kErrorPanelWidthPoints = 300;

// Labels wrap to any number of lines and are placed by constraints only, which loadView adds.
std::shared_ptr<platform::Label> makeLabel(double size, bool bold, Color color) {
  auto label = std::make_shared<platform::Label>();
  label->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
  label->setTextColor(color);
  label->setTextAlignment(platform::TextAlignment::center);
  label->setNumberOfLines(0);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  return label;
}

// The dimmed surround with an oval window where the face belongs.
class FaceGuideView final : public platform::View {
 public:
  // Takes no touches and draws only through its two layers on a clear background.
  FaceGuideView() {
    setUserInteractionEnabled(false);
    setBackgroundColor(Color::clear());
    setOpaque(false);
    // With even-odd filling, the oval appended to the full rectangle stays unfilled, so the camera
    // shows through a hole while the rest is dimmed to 45%.
    shade_->setFillRule(platform::FillRule::evenOdd);
    shade_->setFillColor(Color::black().withAlphaComponent(0.45));
    ring_->setFillColor(std::nullopt);
    ring_->setStrokeColor(Color::white().withAlphaComponent(0.9));
    ring_->setLineWidth(3);
    layer()->addSublayer(shade_);
    layer()->addSublayer(ring_);
  }

  void layoutSubviews() override {
    View::layoutSubviews();
    const platform::Rect bounds = this->bounds();
    // Example: bounds of 390 by 844 give an oval 280.8 wide and 379.08 tall at x 54.6, y 212.46,
    // raised 20 points above centre.
    const double width = bounds.size.width * kFaceOvalWidthFraction;
    const double height = width * kFaceOvalAspect;
    const platform::Rect oval{(bounds.size.width - width) / 2, (bounds.size.height - height) / 2 - 20, width,
                              height};
    platform::BezierPath shade = platform::BezierPath::rect(bounds);
    shade.append(platform::BezierPath::oval(oval));
    // Both layers are refit to the bounds on every layout pass, so the hole follows size changes.
    shade_->setFrame(bounds);
    shade_->setPath(shade);
    ring_->setFrame(bounds);
    ring_->setPath(platform::BezierPath::oval(oval));
  }

 private:
  std::shared_ptr<platform::ShapeLayer> shade_ = std::make_shared<platform::ShapeLayer>();
  std::shared_ptr<platform::ShapeLayer> ring_ = std::make_shared<platform::ShapeLayer>();
};

}  // namespace

// Without a listener of its own, the screen gets a new SpokenCodeChallenge in the overload below.
std::shared_ptr<LivenessCheckViewController> LivenessCheckViewController::make() {
  return make(nullptr);
}

std::shared_ptr<LivenessCheckViewController> LivenessCheckViewController::make(
    std::shared_ptr<SpokenCodeListener> spokenCode) {
  // Each screen listens with a challenge of its own, so one screen's recording never reaches another.
  if (!spokenCode) spokenCode = SpokenCodeChallenge::make();
  auto screen = std::shared_ptr<LivenessCheckViewController>(new LivenessCheckViewController(spokenCode));
  // The sequence holds the screen only weakly while the screen keeps the sequence, so there is no
  // ownership cycle; the listener is shared, and the screen cancels it at teardown.
  screen->sequence_ = LivenessChallengeSequence::make(
      std::static_pointer_cast<LivenessChallengeOutput>(screen), std::move(spokenCode));
  return screen;
}

LivenessCheckViewController::LivenessCheckViewController(std::shared_ptr<SpokenCodeListener> spokenCode)
    : spokenCode_(std::move(spokenCode)) {}

LivenessCheckViewController::~LivenessCheckViewController() {
  // Destruction tears down as a close does, without telling the delegate.
  tearDown();
}

std::shared_ptr<VorlaCameraPreview> LivenessCheckViewController::videoCapture() const {
  // Locked because the camera queue reads these pointers while the main thread sets them.
  std::lock_guard lock(frameMutex_);
  return videoCapture_;
}

std::shared_ptr<platform::FaceDetector> LivenessCheckViewController::faceDetector() const {
  std::lock_guard lock(frameMutex_);
  return faceDetector_;
}

void LivenessCheckViewController::loadView() {
  // Root and camera backgrounds are black, so nothing shows before the first frame.
  auto root = std::make_shared<platform::View>();
  root->setBackgroundColor(Color::black());
  setView(root);

  cameraView = std::make_shared<platform::View>();
  cameraView->setBackgroundColor(Color::black());
  cameraView->setClipsToBounds(true);
  auto guide = std::make_shared<FaceGuideView>();
  blurryView = std::make_shared<platform::View>();
  blurryView->setBackgroundColor(Color::clear());
  blurryView->setOpaque(false);
  blurryView->setHidden(true);
  faceBlurView = std::make_shared<platform::View>();
  faceBlurView->setBackgroundColor(Color::black().withAlphaComponent(0.6));
  faceBlurView->setHidden(true);
  // Adding order is drawing order: the camera, then the guide, then faceBlurView, with the labels,
  // close button, blurryView and errorView added later on top.
  for (const auto& fill : {cameraView, std::static_pointer_cast<platform::View>(guide), faceBlurView}) {
    fill->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(fill);
  }

  requestLabel = makeLabel(22, true, Color::white());
  stepNumberLabel = makeLabel(15, false, Color::white().withAlphaComponent(0.85));
  timerLabel = makeLabel(40, true, Color::white());
  keepSteadyLabel = makeLabel(15, false, Color::white());
  keepSteadyLabel->setText(localizedString(kKeepSteadyText));
  warningLabel = makeLabel(13, false, Color::rgba(1, 0.8, 0.25));
  warningLabel->setText(kWarningText);
  for (const auto& label : {stepNumberLabel, requestLabel, timerLabel, keepSteadyLabel, warningLabel}) {
    root->addSubview(label);
  }

  closeButton = std::make_shared<platform::Button>(platform::Button::ButtonType::system);
  closeButton->setImage(platform::systemImage("xmark"), platform::kControlStateNormal);
  closeButton->setTintColor(Color::white());
  closeButton->setAccessibilityLabel("Close");
  closeButton->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(closeButton);

  // blurryView comes after the labels and close button, so when it is shown with the error panel
  // it covers them; only errorView lies above it.
  blurryView->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(blurryView);

  errorLabel = makeLabel(18, true, Color::white());
  errorOkButton = std::make_shared<platform::Button>(platform::Button::ButtonType::system);
  errorOkButton->setTitle(localizedString(kOkTitle), platform::kControlStateNormal);
  errorOkButton->titleLabel()->setText(localizedString(kOkTitle));
  errorOkButton->titleLabel()->setFont(Font::boldSystemFont(18));
  errorOkButton->setTintColor(Color::white());
  errorOkButton->setBackgroundColor(Color::systemBlue());
  errorOkButton->setContentEdgeInsets({12, 24, 12, 24});
  errorView = std::make_shared<platform::StackView>();
  errorView->setAxis(platform::StackView::Axis::vertical);
  errorView->setSpacing(20);
  errorView->addArrangedSubview(errorLabel);
  errorView->addArrangedSubview(errorOkButton);
  // The panel starts hidden; showError reveals it.
  errorView->setHidden(true);
  errorView->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(errorView);

  auto safe = root->safeAreaLayoutGuide();
  std::vector<std::shared_ptr<LayoutConstraint>> constraints;
  // The four full-screen views are pinned to the root's edges, not to the safe area, so the camera
  // fills the whole screen.
  for (const auto& fill :
       {cameraView, std::static_pointer_cast<platform::View>(guide), faceBlurView, blurryView}) {
    constraints.push_back(fill->topAnchor().constraintEqualTo(root->topAnchor()));
    constraints.push_back(fill->bottomAnchor().constraintEqualTo(root->bottomAnchor()));
    constraints.push_back(fill->leadingAnchor().constraintEqualTo(root->leadingAnchor()));
    constraints.push_back(fill->trailingAnchor().constraintEqualTo(root->trailingAnchor()));
  }
  for (const auto& label : {requestLabel, stepNumberLabel, timerLabel, keepSteadyLabel, warningLabel}) {
    // Labels span the width inside 24-point side margins; their vertical place comes from the
    // placed list below.
    constraints.push_back(label->leadingAnchor().constraintEqualTo(root->leadingAnchor(), kSideMarginPoints));
    constraints.push_back(
        label->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -kSideMarginPoints));
  }
  // Every label hangs from the safe area at a fixed height, so changing texts never moves another.
  const std::vector<std::shared_ptr<LayoutConstraint>> placed = {
      closeButton->topAnchor().constraintEqualTo(safe.topAnchor(), 4),
      closeButton->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -12),
      closeButton->widthAnchor().constraintEqualToConstant(kCloseButtonSizePoints),
      closeButton->heightAnchor().constraintEqualToConstant(kCloseButtonSizePoints),
      stepNumberLabel->topAnchor().constraintEqualTo(safe.topAnchor(), 14),
      stepNumberLabel->heightAnchor().constraintEqualToConstant(20),
      requestLabel->topAnchor().constraintEqualTo(safe.topAnchor(), 40),
      requestLabel->heightAnchor().constraintEqualToConstant(64),
      timerLabel->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -92),
      timerLabel->heightAnchor().constraintEqualToConstant(48),
      keepSteadyLabel->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -58),
      keepSteadyLabel->heightAnchor().constraintEqualToConstant(22),
      warningLabel->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -12),
      warningLabel->heightAnchor().constraintEqualToConstant(40),
      errorView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
      errorView->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
      errorView->widthAnchor().constraintEqualToConstant(kErrorPanelWidthPoints),
  };
  constraints.insert(constraints.end(), placed.begin(), placed.end());
  // All constraints are activated in one batch.
  LayoutConstraint::activate(constraints);
}

void LivenessCheckViewController::viewDidLoad() {
  // shared_from_this needs the screen to be owned by a shared_ptr, as make ensures.
  auto self = std::static_pointer_cast<LivenessCheckViewController>(shared_from_this());
  errorOkButton->addTarget(self, &LivenessCheckViewController::errorOkButtonAction,
                           platform::kControlEventTouchUpInside);
  closeButton->addTarget(self, &LivenessCheckViewController::closeButtonAction,
                         platform::kControlEventTouchUpInside);

  // Any status other than authorized counts as no access, and neither the steps nor the camera are
  // set up.
  if (platform::CameraAuthorization::status() == platform::CameraAuthorizationStatus::authorized) {
    setupDetectionSteps();
    return;
  }
  // Without access nothing starts; the close button still works.
  if (delegate_) delegate_->didDenyCameraAccess({VorlaErrorEnum::cameraAccessDenied, kCameraAccessDenied});
}

void LivenessCheckViewController::setupDetectionSteps() {
  // The blur is applied on a later main-queue turn, and the view is held weakly, so a view gone by
  // then is skipped.
  platform::DispatchQueue::main().async([weak = std::weak_ptr<platform::View>(blurryView)] {
    if (auto view = weak.lock()) addBlurEffect(*view, platform::BlurEffectStyle::dark);
  });
  // Steps first, then the detector, then the camera, so the step list and the detector exist by
  // the time frames flow.
  sequence_->setupDetectionSteps(arrayOfDetectOptions, isDetectionOptionsSorted);
  setupFaceDetector();
  setupCamera();
}

void LivenessCheckViewController::setupFaceDetector() {
  // The options record defaults to a fast detector without classification, which could never
  // judge eyes or a smile.
  options_.performanceMode = platform::FaceDetectorPerformanceMode::accurate;
  options_.landmarkMode = platform::FaceDetectorLandmarkMode::all;
  options_.classificationMode = platform::FaceDetectorClassificationMode::all;
  options_.minFaceSize = kMinimumFaceSize;
  // The detector is built before taking the lock; only the swap is guarded.
  auto detector = platform::FaceDetector::faceDetector(options_);
  {
    std::lock_guard lock(frameMutex_);
    faceDetector_ = std::move(detector);
  }
  const auto& steps = sequence_->detectionOptions();
  // Shows the same first prompt as the sequence's setup, or empty text when there are no steps.
  setRequestText(steps.empty() ? std::string() : stepPrompt(steps.front()));
}

// Example: a window with a safe area on any model but the unsupported one gets 1920 by 1080; a
// window without a safe area always gets 640 by 480.
platform::CameraSessionPreset LivenessCheckViewController::sessionPreset(bool windowHasSafeArea,
                                                                         const std::string& modelName) {
  // The large preset only on notched phones; the first of them cannot keep up with it.
  if (windowHasSafeArea && modelName != kUnsupportedLargeSessionModel)
    return platform::CameraSessionPreset::hd1920x1080;
  return platform::CameraSessionPreset::vga640x480;
}

void LivenessCheckViewController::setupCamera() {
  auto capture = VorlaCameraPreview::make();
  // The screen is the preview's delegate, so frames arrive in didOutputFrame.
  capture->setDelegate(std::static_pointer_cast<VorlaCameraPreviewDelegate>(
      std::static_pointer_cast<LivenessCheckViewController>(shared_from_this())));
  capture->setFps(kFramesPerSecond);
  {
    std::lock_guard lock(frameMutex_);
    // Stored before setup, so frames and teardown can find the camera as soon as it runs.
    videoCapture_ = capture;
  }
  // The setup answers before it returns, or not at all.
  capture->setup(MediaType::video, platform::CameraDevicePosition::front,
                 sessionPreset(hasSafeArea(), deviceModelName()), [&](bool) {
                   // A close during setup leaves the camera unstarted.
                   if (isClosed()) return;
                   if (auto layer = capture->previewLayer()) {
                     cameraView->layer()->addSublayer(layer);
                     // The preview layer is sized to the camera view on a later main-queue turn.
                     layoutPreviewLayer();
                   }
                   capture->start();
                 });
}

void LivenessCheckViewController::layoutPreviewLayer() {
  // Both are held weakly; if either is gone by then, nothing is sized.
  platform::DispatchQueue::main().async([weakCapture = std::weak_ptr<VorlaCameraPreview>(videoCapture()),
                                         weakView = std::weak_ptr<platform::View>(cameraView)] {
    auto capture = weakCapture.lock();
    auto view = weakView.lock();
    if (!capture || !view) return;
    if (auto layer = capture->previewLayer()) layer->setFrame(view->bounds());
  });
}

void LivenessCheckViewController::errorOkButtonAction() {
  if (isClosed()) return;
  // Dismissal hides both the panel and the blur, lets the sequence count frames again and restarts
  // the camera that showError stopped.
  errorView->setHidden(true);
  blurryView->setHidden(true);
  sequence_->errorDismissed();
  if (auto capture = videoCapture()) capture->start();
}

void LivenessCheckViewController::closeButtonAction() {
  // Without a delegate the close button does nothing.
  if (!delegate_ || isClosed()) return;
  // Tearing down first means no step failure or photo reaches the delegate after it hears of the
  // cancel.
  tearDown();
  delegate_->screenDidCancelLiveness(*this);
}

void LivenessCheckViewController::tearDown() {
  // Closed comes first, so the camera queue drops frames from here on, even before the camera
  // stops.
  phase_.store(FramePhase::closed);
  if (sequence_) sequence_->close();
  if (spokenCode_) spokenCode_->cancel();
  std::shared_ptr<VorlaCameraPreview> capture;
  {
    std::lock_guard lock(frameMutex_);
    // Copied under the lock and stopped outside it, so stopping never runs with frameMutex_ held.
    capture = videoCapture_;
  }
  if (capture) capture->stop();
}

// ---- Frame path (camera queue) -------------------------------------------------------------

void LivenessCheckViewController::didOutputFrame(const std::optional<platform::PixelBuffer>& imageBuffer) {
  // Missing or empty buffers are skipped.
  if (!imageBuffer || imageBuffer->empty()) return;
  FramePhase phase = phase_.load();
  if (phase == FramePhase::analysing) {
    // Once every code is held, no more frames go to the detector.
    if (!sequence_->wantsFrames()) return;
    auto image = imageFromPixelBuffer(*imageBuffer);
    // A buffer that does not convert is dropped.
    if (!image) return;
    detectFaces(*image);
    return;
  }
  // Frames become photo candidates only after requestPhoto, and only while the sequence still
  // wants the photo.
  if (phase != FramePhase::photoWanted || !sequence_->needToTakePhoto()) return;
  // Only one frame becomes the photo, however many arrive before the camera stops.
  if (!phase_.compare_exchange_strong(phase, FramePhase::photoTaken)) return;
  if (auto capture = videoCapture()) capture->stop();
  // A copy of the buffer goes to takePhoto after kPhotoDelaySeconds on the main queue; the weak
  // pointer skips the photo if the screen is gone by then.
  platform::DispatchQueue::main().asyncAfter(
      kPhotoDelaySeconds, [weak = weak_from_this(), buffer = *imageBuffer] {
        if (auto self = std::static_pointer_cast<LivenessCheckViewController>(weak.lock()))
          self->takePhoto(buffer);
      });
}

void LivenessCheckViewController::detectFaces(const platform::Image& image) {
  // Snapshot under the lock; before setupFaceDetector there is no detector and the frame is
  // dropped.
  auto detector = faceDetector();
  if (!detector) return;
  // The ticket is the attempt the frame was taken in; an answer that comes back after a start-over
  // is dropped by the sequence.
  const auto ticket = sequence_->frameTicket();
  detector->process(image, [weak = weak_from_this(), ticket](const platform::FaceDetectionResult& result) {
    if (auto self = std::static_pointer_cast<LivenessCheckViewController>(weak.lock()))
      self->handleDetectedFaces(ticket, result);
  });
}

// ---- Main thread ----------------------------------------------------------------------------

void LivenessCheckViewController::handleDetectedFaces(LivenessChallengeSequence::FrameTicket ticket,
                                                      const platform::FaceDetectionResult& result) {
  // A closed screen ignores late detector answers.
  if (isClosed()) return;
  sequence_->handleDetectedFaces(ticket, result);
}

void LivenessCheckViewController::takePhoto(const platform::PixelBuffer& buffer) {
  if (isClosed()) return;
  // If the buffer does not convert, currentImage_ stays empty and nothing is handed over, while
  // the phase stays photoTaken.
  currentImage_ = imageFromPixelBuffer(buffer);
  // The handover waits one more main-queue turn and checks again that the screen is open.
  platform::DispatchQueue::main().async([weak = weak_from_this()] {
    auto self = std::static_pointer_cast<LivenessCheckViewController>(weak.lock());
    if (!self || self->isClosed() || !self->currentImage_) return;
    // Once handed over the screen is done: nothing more comes from it.
    self->phase_.store(FramePhase::closed);
    if (self->delegate_) self->delegate_->screenDidCaptureLivenessImage(*self, *self->currentImage_);
  });
}

void LivenessCheckViewController::setRequestText(const std::string& text) {
  // Labels are null before loadView, and text sent earlier is dropped.
  if (requestLabel) requestLabel->setText(text);
}

void LivenessCheckViewController::setStepNumberText(const std::string& text) {
  if (stepNumberLabel) stepNumberLabel->setText(text);
}

void LivenessCheckViewController::setStepNumberHidden(bool hidden) {
  if (stepNumberLabel) stepNumberLabel->setHidden(hidden);
}

void LivenessCheckViewController::setTimerText(const std::string& text) {
  if (timerLabel) timerLabel->setText(text);
}

void LivenessCheckViewController::setTimerHidden(bool hidden) {
  if (timerLabel) timerLabel->setHidden(hidden);
}

void LivenessCheckViewController::showError(const std::string& message) {
  // The camera stops while the panel is up; errorOkButtonAction restarts it.
  if (auto capture = videoCapture()) capture->stop();
  errorView->setHidden(false);
  blurryView->setHidden(false);
  errorLabel->setText(message);
  // The panel's height follows the message.
  errorView->invalidateIntrinsicContentSize();
  view()->setNeedsLayout();
}

void LivenessCheckViewController::didFailLivenessStep(const std::string& errorMessage) {
  // Blocked once closed, so nothing reaches the delegate after teardown or handover.
  if (delegate_ && !isClosed()) delegate_->didFailLivenessStep(errorMessage);
}

void LivenessCheckViewController::requestPhoto() {
  // Only from analysing: a closed screen, or one whose photo is already wanted or taken, keeps its
  // phase.
  FramePhase expected = FramePhase::analysing;
  phase_.compare_exchange_strong(expected, FramePhase::photoWanted);
}

std::string LivenessCheckViewController::localizedString(const std::string& key) {
  // The English key is looked up through the platform layer.
  return platform::localizedString(key);
}

}  // namespace vorla
