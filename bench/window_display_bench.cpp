// The window display with a camera preview running: frames shown per second while a camera films
// 1170 x 2532 frames (the default screen's pixels) into a full-screen preview, the screen scaled to fit
// the desktop; and the processor time an idle window costs. Needs a display (DISPLAY, e.g. Xvfb); run
// it on one core as a phone-class budget: taskset -c 0 vorla_bench_window_display_bench
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/camera/camera_device.h"
#include "platform/camera/camera_preview_layer.h"
#include "platform/camera/camera_session.h"
#include "platform/camera/file_frame_sources.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/application.h"
#include "platform/ui/layer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/window_display.h"

namespace {

using namespace vorla::platform;

constexpr int kFrameWidth = 1170;
constexpr int kFrameHeight = 2532;
constexpr int kFilmFrames = 8;
constexpr double kIdleSeconds = 3;

// A bright card moving across a dark desk: every frame differs from the one before.
class MovingCardSource final : public ThreadedFrameSource {
 public:
  explicit MovingCardSource(double framesPerSecond) : ThreadedFrameSource(framesPerSecond) {
    for (int i = 0; i < kFilmFrames; ++i) {
      GraphicsContext context({kFrameWidth, kFrameHeight}, 1, true);
      context.fill(Rect{0, 0, kFrameWidth, kFrameHeight}, Color::rgba(0.3, 0.22, 0.15));
      context.fill(Rect{150.0 + i * 40, 900, 860, 540}, Color::rgba(0.95, 0.95, 0.9));
      frames_.push_back(context.makeImage());
    }
  }
  ~MovingCardSource() override { stopAndJoin(); }
  std::string description() const override { return "a card moving on a desk"; }

 protected:
  std::optional<Image> nextImage() override {
    std::lock_guard lock(mutex_);
    return frames_[next_++ % frames_.size()];
  }

 private:
  std::vector<Image> frames_;
  std::mutex mutex_;
  size_t next_ = 0;
};

double processCPUSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::unique_ptr<WindowDisplay> openDisplay(benchmark::State& state) {
  std::string why;
  WindowDisplayOptions options;
  options.title = "vorla-bench";
  auto display = WindowDisplay::open(options, &why);
  if (!display) state.SkipWithError(why.c_str());
  return display;
}

// Argument: the camera's frames per second.
void BM_WindowDisplayCameraPreview(benchmark::State& state) {
  auto display = openDisplay(state);
  if (!display) return;
  auto device =
      std::make_shared<CameraDevice>("bench", CameraDevicePosition::back, CameraDeviceCapabilities{},
                                     std::make_shared<MovingCardSource>(static_cast<double>(state.range(0))));
  auto session = CameraSession::create();
  session->addInput(CameraDeviceInput::create(device));
  auto preview = CameraPreviewLayer::create(session);
  preview->setVideoGravity(VideoGravity::resizeAspectFill);
  auto window = std::make_shared<Window>();
  auto screen = std::make_shared<ViewController>();
  window->setRootViewController(screen);
  preview->setFrame(screen->view()->bounds());
  screen->view()->layer()->addSublayer(preview);
  window->makeKeyAndVisible();
  session->startRunning();
  display->runUntil([&] { return preview->displayedFrameCount() > 0; }, 10);

  const size_t shownBefore = display->framesShown();
  const double cpuBefore = processCPUSeconds();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const size_t before = display->framesShown();
    display->runUntil([&] { return display->framesShown() > before; }, 5);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  state.counters["fps"] = static_cast<double>(display->framesShown() - shownBefore) / seconds;
  state.counters["cpu_percent"] = 100 * (processCPUSeconds() - cpuBefore) / seconds;
  state.counters["scale"] = display->scale();
  session->stopRunning();
  window->close();
  Application::shared().reset();
  DispatchQueue::main().runUntilIdle();
}
BENCHMARK(BM_WindowDisplayCameraPreview)
    ->Arg(30)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

// The display's own part: a full-screen layer shows a new 1170 x 2532 picture every frame (no camera).
void BM_WindowDisplayFrameOfAFullScreenPicture(benchmark::State& state) {
  auto display = openDisplay(state);
  if (!display) return;
  std::vector<Image> pictures;
  for (int i = 0; i < 2; ++i) {
    GraphicsContext context({kFrameWidth, kFrameHeight}, 1, true);
    context.fill(Rect{0, 0, kFrameWidth, kFrameHeight}, Color::rgba(0.3, 0.22, 0.15));
    context.fill(Rect{150.0 + i * 40, 900, 860, 540}, Color::rgba(0.95, 0.95, 0.9));
    pictures.push_back(context.makeImage());
  }
  auto window = std::make_shared<Window>();
  auto screen = std::make_shared<ViewController>();
  window->setRootViewController(screen);
  auto layer = std::make_shared<Layer>();
  layer->setFrame(screen->view()->bounds());
  layer->setContentsGravity(ContentMode::scaleAspectFill);
  screen->view()->layer()->addSublayer(layer);
  window->makeKeyAndVisible();
  size_t next = 0;
  for (auto _ : state) {
    const size_t before = display->framesShown();
    layer->setContents(pictures[next++ % pictures.size()]);
    DispatchQueue::main().async([] {});
    display->runUntil([&] { return display->framesShown() > before; }, 5);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  window->close();
  Application::shared().reset();
}
BENCHMARK(BM_WindowDisplayFrameOfAFullScreenPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// A screen with nothing going on: the processor time the window costs, in percent of one core.
void BM_WindowDisplayIdle(benchmark::State& state) {
  auto display = openDisplay(state);
  if (!display) return;
  auto window = std::make_shared<Window>();
  auto screen = std::make_shared<ViewController>();
  screen->view()->setBackgroundColor(Color::white());
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  display->runUntil([&] { return display->framesShown() > 0; }, 10);
  double cpu = 0;
  for (auto _ : state) {
    const double before = processCPUSeconds();
    // Stopped from another thread's post, as a host's own work would come.
    DispatchQueue::global().asyncAfter(kIdleSeconds, [] { DispatchQueue::main().stop(); });
    display->run();
    cpu = processCPUSeconds() - before;
  }
  state.counters["cpu_percent"] = 100 * cpu / kIdleSeconds;
  window->close();
  Application::shared().reset();
}
BENCHMARK(BM_WindowDisplayIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
