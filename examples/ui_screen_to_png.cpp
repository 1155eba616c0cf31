// Builds a scanner-like camera screen with the headless UI platform and writes it to a PNG.
// Usage: vorla_ui_screen_png [output.png]   (default: screen.png)
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/graphics/view_renderer.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using namespace vorla::platform;

namespace {

// A stand-in camera picture: a soft diagonal gradient with a pale "document" on it.
Image cameraPicture(int width, int height) {
  // Four bytes per pixel, ordered as Image::fromBGRA reads them; the size_t cast keeps width *
  // height * 4 from being computed in int.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      // t rises from 0 at the top left toward 1 at the bottom right; for 390 by 844, the pixel
      // (195, 422) gives 617 / 1234 = 0.5.
      const double t = (x + y) / static_cast<double>(width + height);
      // The pale rectangle spans 18% to 82% of the width and 30% to 62% of the height; at 390 by
      // 844 that is x in (70.2, 319.8) and y in (253.2, 523.3), near the outline drawn below.
      const bool paper = x > width * 0.18 && x < width * 0.82 && y > height * 0.3 && y < height * 0.62;
      // Since t stays below 1, each channel stays under 256: the first runs from 90 to under 150,
      // the next from 70 to under 120, the third from 50 to under 90.
      p[0] = paper ? 235 : static_cast<uint8_t>(90 + 60 * t);
      p[1] = paper ? 240 : static_cast<uint8_t>(70 + 50 * t);
      p[2] = paper ? 245 : static_cast<uint8_t>(50 + 40 * t);
      p[3] = 255;
    }
  }
  // Rows are packed with no padding, so the stride is exactly width * 4 bytes.
  return Image::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4);
}

class CameraScreen : public ViewController {
 public:
  void viewDidLoad() override {
    setTitle(std::nullopt);
    auto root = view();
    root->setBackgroundColor(Color::darkGray());

    // The preview takes the root's bounds at load time; aspect fill with clipping covers the whole
    // root and crops whatever overflows.
    auto preview = std::make_shared<ImageView>(root->bounds());
    preview->setImage(cameraPicture(390, 844));
    preview->setContentMode(ContentMode::scaleAspectFill);
    preview->setClipsToBounds(true);
    root->addSubview(preview);

    // The detected outline: translucent white fill, white stroke.
    auto quad = std::make_shared<ShapeLayer>();
    quad->setFrame(root->bounds());
    BezierPath outline;
    // Corners run clockwise from the top left, slightly skewed around the picture's pale
    // rectangle, so the outline looks like a detected page.
    outline.moveTo({75, 258});
    outline.addLineTo({318, 250});
    outline.addLineTo({325, 520});
    outline.addLineTo({68, 530});
    outline.close();
    quad->setPath(outline);
    quad->setFillColor(Color::white(1.0, 0.5));
    quad->setStrokeColor(Color::white());
    quad->setLineWidth(1);
    root->layer()->addSublayer(quad);

    auto hint = std::make_shared<Label>();
    hint->setText("Scan your ID front face");
    hint->setFont(Font::boldSystemFont(16));
    hint->setTextColor(Color::white());
    hint->setTextAlignment(TextAlignment::center);
    // Turned off so the constraints activated below alone place the label; the same holds for the
    // shutter, cancel button and spinner.
    hint->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(hint);

    // The shutter: a white ring around a white disc.
    auto shutter = std::make_shared<View>();
    shutter->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto ring = std::make_shared<ShapeLayer>();
    const Rect r{0, 0, 65, 65};
    BezierPath ringPath = BezierPath::oval(r);
    // The inner oval, reversed so it winds the other way, leaves a hole, so the filled shape is a
    // ring 6.5 points wide.
    ringPath.append(BezierPath::oval(r.insetBy(6.5, 6.5)).reversing());
    ring->setPath(ringPath);
    ring->setFillColor(Color::white());
    auto disc = std::make_shared<ShapeLayer>();
    // Inset by 8.125, the disc is 48.75 points across, leaving a 1.625-point gap inside the ring's
    // 52-point hole.
    disc->setPath(BezierPath::oval(r.insetBy(8.125, 8.125)));
    disc->setFillColor(Color::white());
    // Both layers take the 65 by 65 frame so their paths, drawn in r's coordinates, line up with
    // the shutter view the constraints size to 65 by 65.
    ring->setFrame(r);
    disc->setFrame(r);
    shutter->layer()->addSublayer(ring);
    shutter->layer()->addSublayer(disc);
    root->addSubview(shutter);

    auto cancel = std::make_shared<Button>(Button::ButtonType::system);
    cancel->setTitle("Cancel", kControlStateNormal);
    cancel->setTintColor(Color::white());
    cancel->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(cancel);

    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::large);
    spinner->setColor(Color::white());
    spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
    spinner->startAnimating();
    root->addSubview(spinner);

    auto safe = root->safeAreaLayoutGuide();
    // The hint and bottom controls follow the safe area, while the spinner is centred on the whole
    // root.
    LayoutConstraint::activate({
        hint->topAnchor().constraintEqualTo(safe.topAnchor(), 60),
        hint->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        hint->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        shutter->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        shutter->widthAnchor().constraintEqualToConstant(65),
        shutter->heightAnchor().constraintEqualToConstant(65),
        shutter->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -8),
        cancel->leftAnchor().constraintEqualTo(safe.leftAnchor(), 24),
        cancel->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -22.5),
        spinner->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        spinner->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
    });

    // These items appear in the bar of the navigation controller that main wraps this screen in.
    auto flash = BarButtonItem::withImage(systemImage("bolt.fill"));
    flash->setTintColor(Color::white());
    auto autoScan = BarButtonItem::withTitle("Auto");
    autoScan->setTintColor(Color::white());
    navigationItem().setLeftBarButtonItem(flash);
    navigationItem().setRightBarButtonItem(autoScan);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is read; any further ones are ignored.
  const std::string output = argc > 1 ? argv[1] : "screen.png";
  auto window = std::make_shared<Window>();
  auto navigation = std::make_shared<NavigationController>(std::make_shared<CameraScreen>());
  navigation->navigationBar()->setBarStyle(BarStyle::blackTranslucent);
  window->setRootViewController(navigation);
  window->makeKeyAndVisible();
  // The PNG is drawn at the main screen's scale, so a window of 390 by 844 points at scale 3 would
  // give 1170 by 2532 pixels.
  if (!ViewRenderer::writePNG(*window, output, Screen::main().scale())) {
    std::fprintf(stderr, "could not write %s\n", output.c_str());
    // A failed write gives exit status 1 and no success line on stdout.
    return 1;
  }
  std::printf("wrote %s (%gx%g points at scale %g)\n", output.c_str(), window->bounds().width(),
              window->bounds().height(), Screen::main().scale());
  return 0;
}
