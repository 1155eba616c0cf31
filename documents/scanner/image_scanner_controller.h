#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "documents/scanner/image_scanner_controller_error.h"
#include "documents/scanner/image_scanner_results.h"
#include "documents/scanner/scanner_view_controller.h"
#include "platform/image/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/vision/rectangle_detector.h"

namespace vorla {

class ImageScannerController;

// How a host learns the outcome of a scan. Every call comes on the main thread; none of them dismisses
// anything: presenting and dismissing the scanner is the host's business.
class ImageScannerControllerDelegate {
 public:
  virtual ~ImageScannerControllerDelegate() = default;
  // The user finished on the review screen.
  virtual void imageScannerController(ImageScannerController& scanner,
                                      const ImageScannerResults& results) = 0;
  // The user tapped Cancel on the scanner screen or on the edit screen.
  virtual void imageScannerControllerDidCancel(ImageScannerController& scanner) = 0;
  // The camera failed, or the edit screen could not correct the page.
  virtual void imageScannerController(ImageScannerController& scanner, const ScannerError& error) = 0;
};

// The document scanner as a component of its own: a navigation container for the scanner, edit and
// review screens, which report through its delegate. Made with a photo, it finds the document in it at
// once and opens the edit screen directly. Main thread only.
class ImageScannerController : public platform::NavigationController, public ScannerScreenContainer {
 public:
  static constexpr double kBlackFlashSeconds = 0.05;
  static constexpr platform::Color kBlackFlashColor = platform::Color::white(0.0, 0.5);

  // The controller, ready to present. With an image, its stack is already the edit screen for that
  // image (with the outline found in it, or the default one). The delegate is held weakly. The root
  // screen's view, and so the camera, loads only when the controller is shown. A test may give its own
  // document finder.
  static std::shared_ptr<ImageScannerController> make(
      std::optional<platform::Image> image = std::nullopt,
      std::weak_ptr<ImageScannerControllerDelegate> delegate = {},
      std::shared_ptr<const platform::RectangleDetector> detector = nullptr);
  ~ImageScannerController() override;

  std::weak_ptr<ImageScannerControllerDelegate> imageScannerDelegate;
  const std::shared_ptr<platform::View>& blackFlashView() const { return blackFlashView_; }

  // Starts over on the image, animated, but only while the scanner screen is on top.
  void useImage(const platform::Image& image);
  // A fresh scanner screen in place of the whole stack, animated.
  void resetScanner();

  // Runs `report` with this controller's live delegate; nothing when the delegate is gone.
  void reportToDelegate(
      const std::function<void(ImageScannerControllerDelegate&, ImageScannerController&)>& report);

  uint32_t supportedInterfaceOrientations() const override;
  void viewDidLoad() override;

  // ScannerScreenContainer: the scanner screen's cancel, failures and shutter flash.
  void scannerScreenDidCancel() override;
  void scannerScreenDidFail(const ScannerError& error) override;
  // The half-black view over everything for kBlackFlashSeconds.
  void showBlackFlash() override;

  // Runs `report` with the live delegate of the scanner controller that holds `screen`; nothing when the
  // screen is in no scanner controller or its delegate is gone.
  static void reportFrom(
      const platform::ViewController& screen,
      const std::function<void(ImageScannerControllerDelegate&, ImageScannerController&)>& report);

 private:
  struct Token {};

 public:
  ImageScannerController(Token, std::shared_ptr<ScannerViewController> root,
                         std::shared_ptr<const platform::RectangleDetector> detector);

 private:
  std::shared_ptr<ScannerViewController> makeScannerScreen() const;
  // Finds the document in the image and shows the edit screen for it as the whole stack.
  void startWithImage(const platform::Image& image, bool animated);

  std::shared_ptr<platform::View> blackFlashView_;
  std::shared_ptr<const platform::RectangleDetector> detector_;
};

}  // namespace vorla
