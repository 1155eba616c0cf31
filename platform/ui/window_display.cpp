#include "platform/ui/window_display.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/dispatch/programming_error.h"
#include "platform/graphics/graphics_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace vorla::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Room left for the window manager's title bar and panels when the window is fitted to the desktop.
constexpr int kDesktopMarginPixels = 48;
// The longest single wait handed to the window system (it counts in milliseconds of an int).
constexpr double kLongestWaitSeconds = 3600;

bool environmentNamesDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value && *value) return true;
  }
  return false;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Posts from other threads wake the window system's wait through one SDL event at a time. The
// main queue may call the handler after the display is gone, so it holds this, not the display.
struct WakeSignal {
  std::mutex mutex;
  bool open = true;
  uint32_t eventType = 0;
  std::atomic<bool> pending{false};

  void wake() {
    if (pending.exchange(true)) return;  // the loop has not woken for the last one yet
    std::lock_guard lock(mutex);
    if (!open) return;
    SDL_Event event{};
    event.type = eventType;
    SDL_PushEvent(&event);
  }
};

struct WindowDisplay::State {
  SDL_Window* window = nullptr;
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
  std::function<void()> closeHandler;
  Clock::duration frameInterval{};

  // What the last frame showed.
  std::unique_ptr<GraphicsContext> shown;
  const Window* shownWindow = nullptr;
  double scale = 1;
  size_t frames = 0;
  // Tasks ran or input came since the last frame: the tree may look different.
  bool dirty = true;
  // The window's pixels were lost (first show, exposure, resize): the next frame is shown whatever it holds.
  bool mustShow = true;
  Clock::time_point nextFrameAt{};

  std::weak_ptr<Window> touchWindow;
  bool touching = false;

  // One turn: due tasks, waiting events, a frame when due, then a wait of at most `maxWaitSeconds`
  // (none: until something happens). False once the main queue was asked to stop.
  bool turn(std::optional<double> maxWaitSeconds);
  // Runs what is due; `active` becomes true when anything ran. False once a stop was asked for.
  bool runTasks(bool& active);
  // True for anything but a wake event.
  bool handle(const SDL_Event& event);
  void sendTouch(TouchPhase phase, int x, int y);
  void drawFrame();
  // Where the tree's frame lands in the window: pixels per point and the top left corner.
  void placement(const Rect& bounds, double& scale, int& left, int& top) const;
};

WindowDisplay::WindowDisplay(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<WindowDisplay> WindowDisplay::open(const WindowDisplayOptions& options, std::string* error) {
  VORLA_DCHECK_MAIN_THREAD();
  auto fail = [error](std::string why) -> std::unique_ptr<WindowDisplay> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (!environmentNamesDisplay()) {
    return fail("no display to open a window on: neither DISPLAY nor WAYLAND_DISPLAY is set");
  }
  // The video system stays up once started: opening it again is cheap, and what the system
  // libraries keep for the process stays theirs. Ctrl-C keeps ending the program rather than
  // becoming a quit event that nobody asked for.
  static const std::optional<std::string> videoFailure = []() -> std::optional<std::string> {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Frames come drawn; the window system's own buffer shows them without a GPU (or a software GL).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string(SDL_GetError());
    return std::nullopt;
  }();
  if (videoFailure) return fail("cannot open the display: " + *videoFailure);
  static const uint32_t wakeEventType = SDL_RegisterEvents(1);
  auto state = std::make_unique<State>();
  state->wake->eventType = wakeEventType;
  state->frameInterval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / std::max(1.0, options.maximumFramesPerSecond)));

  const Rect bounds = Screen::main().bounds();
  double scale = options.scale.value_or(Screen::main().scale());
  SDL_Rect desktop{};
  if (SDL_GetDisplayUsableBounds(0, &desktop) == 0 && bounds.width() > 0 && bounds.height() > 0) {
    scale = std::min({scale, (desktop.w - kDesktopMarginPixels) / bounds.width(),
                      (desktop.h - kDesktopMarginPixels) / bounds.height()});
  }
  scale = std::max(scale, 0.1);
  const int width = std::max(1, static_cast<int>(std::ceil(bounds.width() * scale - 1e-9)));
  const int height = std::max(1, static_cast<int>(std::ceil(bounds.height() * scale - 1e-9)));
  state->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, SDL_WINDOW_RESIZABLE);
  if (!state->window) {
    return fail(std::string("cannot open a window: ") + SDL_GetError());
  }
  state->scale = scale;
  state->closeHandler = [] { DispatchQueue::main().stop(); };
  DispatchQueue::main().setWakeUpHandler([wake = state->wake] { wake->wake(); });
  return std::unique_ptr<WindowDisplay>(new WindowDisplay(std::move(state)));
}

WindowDisplay::~WindowDisplay() {
  DispatchQueue::main().setWakeUpHandler({});
  {
    std::lock_guard lock(state_->wake->mutex);
    state_->wake->open = false;
  }
  state_->shown.reset();
  SDL_DestroyWindow(state_->window);
  // Wake events still queued for this window are dropped, so the next display starts clean.
  SDL_FlushEvent(state_->wake->eventType);
}

void WindowDisplay::run() {
  while (state_->turn(std::nullopt)) {
  }
}

bool WindowDisplay::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  const auto start = Clock::now();
  for (;;) {
    if (predicate()) return true;
    const double left = timeoutSeconds - secondsSince(start);
    if (left <= 0) return false;
    if (!state_->turn(std::min(left, kLongestWaitSeconds))) return predicate();
  }
}

void WindowDisplay::setCloseHandler(std::function<void()> handler) {
  state_->closeHandler = std::move(handler);
}

double WindowDisplay::scale() const {
  return state_->scale;
}

size_t WindowDisplay::framesShown() const {
  return state_->frames;
}

bool WindowDisplay::State::runTasks(bool& active) {
  if (DispatchQueue::main().runReady() > 0) active = dirty = true;
  return !DispatchQueue::main().takeStopRequest();
}

bool WindowDisplay::State::turn(std::optional<double> maxWaitSeconds) {
  // Cleared before the queue is looked at, so a post after the look pushes a new wake event.
  wake->pending.store(false);
  bool active = false;
  if (!runTasks(active)) return false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) active = handle(event) || active;
  if (!runTasks(active)) return false;

  auto now = Clock::now();
  if (dirty && now >= nextFrameAt) {
    drawFrame();
    dirty = false;
    nextFrameAt = now + frameInterval;
    active = true;
  }
  // Whoever runs the loop looks at what changed before it sleeps.
  if (active) return true;

  std::optional<double> wait = maxWaitSeconds;
  if (!wait) wait = kLongestWaitSeconds;
  auto shorten = [&wait](double seconds) { wait = wait ? std::min(*wait, seconds) : seconds; };
  MainQueue& mainQueue = DispatchQueue::main();
  if (auto due = mainQueue.nextDueTime()) shorten(std::max(0.0, *due - mainQueue.now()));
  if (dirty) shorten(std::chrono::duration<double>(nextFrameAt - now).count());
  if (wait && *wait <= 0) return true;
  // Rounded up: waking before the deadline would only turn again for nothing.
  const int milliseconds = static_cast<int>(std::ceil(std::min(*wait, kLongestWaitSeconds) * 1000));
  if (SDL_WaitEventTimeout(&event, milliseconds)) handle(event);
  return true;
}

bool WindowDisplay::State::handle(const SDL_Event& event) {
  if (event.type == wake->eventType) return false;  // the tasks it announces run in the next turn
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT)
        sendTouch(TouchPhase::began, event.button.x, event.button.y);
      break;
    case SDL_MOUSEMOTION:
      if (touching && (event.motion.state & SDL_BUTTON_LMASK)) {
        sendTouch(TouchPhase::moved, event.motion.x, event.motion.y);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT)
        sendTouch(TouchPhase::ended, event.button.x, event.button.y);
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          if (closeHandler) closeHandler();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // A touch whose release the window will not see does not stay down.
          if (touching) sendTouch(TouchPhase::cancelled, 0, 0);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          mustShow = dirty = true;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return true;
}

void WindowDisplay::State::placement(const Rect& bounds, double& pointScale, int& left, int& top) const {
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  pointScale = std::max(
      1e-3, std::min(width / std::max(1.0, bounds.width()), height / std::max(1.0, bounds.height())));
  left = std::max(0, static_cast<int>(std::lround((width - bounds.width() * pointScale) / 2)));
  top = std::max(0, static_cast<int>(std::lround((height - bounds.height() * pointScale) / 2)));
}

void WindowDisplay::State::sendTouch(TouchPhase phase, int x, int y) {
  dirty = true;
  std::shared_ptr<Window> target;
  if (phase == TouchPhase::began) {
    target = Application::shared().keyWindow();
    touchWindow = target;
    touching = static_cast<bool>(target);
  } else {
    if (!touching) return;
    target = touchWindow.lock();
    if (phase == TouchPhase::ended || phase == TouchPhase::cancelled) touching = false;
  }
  if (!target) return;
  const Rect bounds = target->bounds();
  double pointScale = 1;
  int left = 0, top = 0;
  placement(bounds, pointScale, left, top);
  // Pixel centres: a click on the first pixel lands inside the first point.
  const Point location{bounds.minX() + (x + 0.5 - left) / pointScale,
                       bounds.minY() + (y + 0.5 - top) / pointScale};
  target->sendTouch(phase, location);
}

void WindowDisplay::State::drawFrame() {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return;
  auto key = Application::shared().keyWindow();
  std::unique_ptr<GraphicsContext> frame;
  int left = 0, top = 0;
  if (key) {
    key->layoutIfNeeded();
    key->displayIfNeeded();
    const Rect bounds = key->bounds();
    placement(bounds, scale, left, top);
    frame = std::make_unique<GraphicsContext>(bounds.size, scale, true);
    frame->translateBy(-bounds.minX(), -bounds.minY());
    ViewRenderer::renderLayerContents(*key->layer(), *frame);
  }
  const bool sameWindow = key.get() == shownWindow;
  if (!mustShow && sameWindow && frame && shown && frame->pixelWidth() == shown->pixelWidth() &&
      frame->pixelHeight() == shown->pixelHeight() && frame->bytesPerRow() == shown->bytesPerRow() &&
      std::memcmp(frame->pixelData(), shown->pixelData(), frame->bytesPerRow() * frame->pixelHeight()) == 0) {
    return;
  }
  if (!mustShow && sameWindow && !frame && !shown) return;

  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (frame) {
    const int width = std::min(frame->pixelWidth(), surface->w - left);
    const int height = std::min(frame->pixelHeight(), surface->h - top);
    if (width > 0 && height > 0) {
      auto* target = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(top) * surface->pitch +
                     static_cast<size_t>(left) * surface->format->BytesPerPixel;
      // Cairo's opaque ARGB32 pixels, as stored.
      SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, frame->pixelData(),
                        static_cast<int>(frame->bytesPerRow()), surface->format->format, target,
                        surface->pitch);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window);
  shown = std::move(frame);
  shownWindow = key.get();
  mustShow = false;
  ++frames;
}

}  // namespace vorla::platform
