/*
 * Runs each picture source on a worker thread of its own: ThreadedFrameSource owns the thread, its
 * pacing and the presentation clock, and subclasses only open, yield and close their input. run()
 * waits out each frame period on a condition variable, so stop() can cut the wait short, then
 * turns each upright picture into a sensor frame and hands it to the sink without waiting.
 * Presentation ticks are kept in atomics across runs, so a restarted source continues after its
 * last frame. The factory functions probe their input first and answer null rather than build a
 * source that cannot read.
 */
#include "platform/camera/file_frame_sources.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/image/image_cv.h"

namespace vorla::platform {
namespace {

// Converts whatever the decoder produced to BGRA: four channels pass through, one channel is taken
// as gray and three as BGR, the order OpenCV decodes into.
std::optional<Image> imageFromBGR(const cv::Mat& bgr) {
  if (bgr.empty()) return std::nullopt;
  if (bgr.channels() == 4) return imageFromMat(bgr);
  const int code = bgr.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA;
  return Image::fromStorage(
      storageWrittenBy(bgr.cols, bgr.rows, [&](cv::Mat& bgra) { cv::cvtColor(bgr, bgra, code); }));
}

// The extension test ignores case, so "a.JPG" and "b.Png" both count.
bool isPictureFile(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

}  // namespace

// --- ThreadedFrameSource ------------------------------------------------------------------------

ThreadedFrameSource::~ThreadedFrameSource() {
  stopAndJoin();
}

void ThreadedFrameSource::start(Sink sink) {
  std::unique_lock lock(mutex_);
  // A thread that was told to stop from inside itself is joined here, before the next one.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    // Moved out and joined without the lock, because the old thread takes mutex_ in its wait and
    // could not finish otherwise.
    std::thread old = std::move(thread_);
    lock.unlock();
    old.join();
    lock.lock();
  }
  stopping_ = false;
  thread_ = std::thread([this, sink = std::move(sink)] { run(sink); });
}

void ThreadedFrameSource::stop() {
  stopAndJoin();
}

void ThreadedFrameSource::stopAndJoin() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    // Set and notified under the lock, so run() either sees stopping_ before it waits or is woken
    // from the wait.
    stopping_ = true;
    wake_.notify_all();
    // Called on the source's own thread, it only flags the stop; the thread ends after its current
    // frame and is joined later, by start() or by a stopAndJoin() from another thread.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    thread = std::move(thread_);
  }
  thread.join();
}

void ThreadedFrameSource::run(Sink sink) {
  if (!open()) return;
  // Clamping the rate at 1e-3 fps keeps the period finite: a zero or negative rate waits 1000 s
  // per frame.
  const auto period = std::chrono::duration<double>(1.0 / std::max(framesPerSecond_, 1e-3));
  // This run's frames come after every frame of the runs before, one frame period after the last.
  if (const int64_t last = lastTicks_.load(); last >= 0) {
    // With timescale T, a 15 fps file whose last frame was at tick L starts again at L + round(T /
    // 15), at least one tick later.
    runStartTicks_.store(last +
                         std::max<int64_t>(1, std::llround(MediaTime::kDefaultTimescale / framesPerSecond_)));
  }
  auto due = std::chrono::steady_clock::now();
  for (int64_t index = 0;; ++index) {
    {
      std::unique_lock lock(mutex_);
      // True only when stopping_ is set; reaching the deadline without a stop produces the next
      // frame.
      if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
    }
    std::optional<Image> image = nextImage();
    if (!image) break;
    sink(SampleBuffer{sensorFrameFromUprightImage(*image), nextPresentationTime(index)}, Delivery::noWait);
    // At 10 fps frames fall due at 0, 100 and 200 ms; if the sink returns at 350 ms, the next is
    // due at 350 rather than 300, so no burst of back-to-back frames follows.
    due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    // A slow consumer does not make the source race to catch up.
    due = std::max(due, std::chrono::steady_clock::now());
  }
  close();
}

MediaTime ThreadedFrameSource::nextPresentationTime(int64_t index) {
  constexpr int32_t scale = MediaTime::kDefaultTimescale;
  int64_t ticks;
  // Webcam frames are stamped with the time since this source was built; file frames with their
  // index at the frame rate after the run's start.
  if (timesByCaptureClock()) {
    const std::chrono::duration<double> sinceStart = std::chrono::steady_clock::now() - captureClockStart_;
    ticks = std::llround(sinceStart.count() * scale);
  } else {
    // At 30 fps and a run start of 0, frame 3 gets round(3 · T / 30) ticks, a tenth of a second.
    ticks = runStartTicks_.load() + std::llround(static_cast<double>(index) * scale / framesPerSecond_);
  }
  // Two frames never share a time.
  ticks = std::max(ticks, lastTicks_.load() + 1);
  // lastTicks_ begins at -1, so the first frame may take tick 0; the stored value is the floor for
  // the next frame and sets the next run's start.
  lastTicks_.store(ticks);
  return MediaTime::make(ticks, scale);
}

// --- StillImageFrameSource ----------------------------------------------------------------------

StillImageFrameSource::StillImageFrameSource(Image image, double framesPerSecond)
    : ThreadedFrameSource(framesPerSecond), image_(std::move(image)) {}

std::shared_ptr<StillImageFrameSource> StillImageFrameSource::fromFile(const std::filesystem::path& file,
                                                                       double framesPerSecond) {
  auto image = Image::load(file);
  // An empty image counts as unreadable too, so a source built from a file has pixels to send.
  if (!image || image->empty()) return nullptr;
  auto source = std::make_shared<StillImageFrameSource>(std::move(*image), framesPerSecond);
  source->file_ = file;
  return source;
}

StillImageFrameSource::~StillImageFrameSource() {
  stopAndJoin();
}

std::optional<Size> StillImageFrameSource::frameSize() const {
  // Scale converts points to pixels: a 400 × 300 point image at scale 2 gives a sensor frame 600
  // wide and 800 high.
  const Size shown = image_.size();
  const double scale = image_.scale();
  // Sensor frames are the upright picture turned a quarter turn.
  return Size{shown.height * scale, shown.width * scale};
}

std::string StillImageFrameSource::description() const {
  return file_.empty() ? std::string("still") : "still:" + file_.string();
}

std::optional<Image> StillImageFrameSource::nextImage() {
  return image_;
}

// --- ImageFolderFrameSource ---------------------------------------------------------------------

std::shared_ptr<ImageFolderFrameSource> ImageFolderFrameSource::fromFolder(
    const std::filesystem::path& folder, double secondsPerImage, double framesPerSecond) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // Through the error_code overloads a missing or unreadable folder yields no entries instead of
  // throwing, and the factory answers null.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && isPictureFile(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  // Every candidate is decoded once here, so a corrupt file is left out up front rather than
  // ending the run when its turn comes.
  std::erase_if(files, [](const std::filesystem::path& f) { return !Image::load(f); });
  if (files.empty()) return nullptr;
  return std::make_shared<ImageFolderFrameSource>(folder, std::move(files), secondsPerImage, framesPerSecond);
}

// framesPerImage_ rounds seconds × rate and is at least 1: 2 s at 15 fps shows each picture for 30
// frames, and 0.01 s still gives 1.
ImageFolderFrameSource::ImageFolderFrameSource(std::filesystem::path folder,
                                               std::vector<std::filesystem::path> files,
                                               double secondsPerImage, double framesPerSecond)
    : ThreadedFrameSource(framesPerSecond),
      folder_(std::move(folder)),
      files_(std::move(files)),
      framesPerImage_(std::max(1, static_cast<int>(std::lround(secondsPerImage * framesPerSecond)))) {}

ImageFolderFrameSource::~ImageFolderFrameSource() {
  stopAndJoin();
}

std::string ImageFolderFrameSource::description() const {
  return "folder:" + folder_.string();
}

std::optional<Image> ImageFolderFrameSource::nextImage() {
  if (files_.empty()) return std::nullopt;
  // With 30 frames per image and 3 files, frames 0–29 show file 0, 30–59 file 1, 60–89 file 2, and
  // frame 90 wraps to file 0.
  const size_t file = (frameIndex_++ / framesPerImage_) % files_.size();
  // Decodes only when the file changes; a load that failed earlier is tried again.
  if (file != currentFile_ || !current_) {
    current_ = Image::load(files_[file]);
    currentFile_ = file;
  }
  return current_;
}

// --- VideoFileFrameSource -----------------------------------------------------------------------

struct VideoFileFrameSource::Capture {
  cv::VideoCapture video;
  cv::Mat frame;  // decoded into again and again
};

std::shared_ptr<VideoFileFrameSource> VideoFileFrameSource::fromFile(const std::filesystem::path& file) {
  // Only local files: the video back ends would also open URLs and pipelines given as names.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return nullptr;
  // This probe only checks the file and reads its properties; each run opens its own capture in
  // open().
  cv::VideoCapture probe(file.string(), cv::CAP_FFMPEG);
  if (!probe.isOpened()) return nullptr;
  // The back end opens some files it then reads no picture from (text, random bytes).
  if (cv::Mat first; !probe.read(first) || first.empty()) return nullptr;
  double fps = probe.get(cv::CAP_PROP_FPS);
  // A missing or implausible rate (zero, negative, NaN or above 240) falls back to 30 fps.
  if (!(fps > 0 && fps <= 240)) fps = 30;
  // Height goes into the width slot because sensor frames are the upright picture turned a quarter
  // turn, as for stills.
  const Size size{probe.get(cv::CAP_PROP_FRAME_HEIGHT), probe.get(cv::CAP_PROP_FRAME_WIDTH)};
  std::optional<int64_t> frameCount;
  if (const double count = probe.get(cv::CAP_PROP_FRAME_COUNT); count >= 1 && count < 1e9)
    frameCount = static_cast<int64_t>(count);
  return std::shared_ptr<VideoFileFrameSource>(new VideoFileFrameSource(file, fps, size, frameCount));
}

VideoFileFrameSource::VideoFileFrameSource(std::filesystem::path file, double framesPerSecond, Size size,
                                           std::optional<int64_t> frameCount)
    : ThreadedFrameSource(framesPerSecond), file_(std::move(file)), size_(size), frameCount_(frameCount) {}

VideoFileFrameSource::~VideoFileFrameSource() {
  stopAndJoin();
}

std::optional<Size> VideoFileFrameSource::frameSize() const {
  return size_;
}

std::string VideoFileFrameSource::description() const {
  return "video:" + file_.string();
}

bool VideoFileFrameSource::open() {
  capture_ = std::make_unique<Capture>();
  // A fresh capture for each run, so a restart plays the file from its first frame.
  return capture_->video.open(file_.string(), cv::CAP_FFMPEG);
}

std::optional<Image> VideoFileFrameSource::nextImage() {
  cv::Mat& frame = capture_->frame;
  if (!capture_->video.read(frame)) {
    // At the end: from the start again, as a looping clip.
    capture_->video.set(cv::CAP_PROP_POS_FRAMES, 0);
    // A failure right after rewinding ends the run instead of spinning on a file that no longer
    // reads.
    if (!capture_->video.read(frame)) return std::nullopt;
  }
  return imageFromBGR(frame);
}

void VideoFileFrameSource::close() {
  capture_.reset();
}

// --- WebcamFrameSource --------------------------------------------------------------------------

struct WebcamFrameSource::Capture {
  cv::VideoCapture camera;
  cv::Mat frame;  // decoded into again and again
};

namespace {

// Only an all-digit name of up to three digits is taken as a V4L2 index, which keeps stoi well
// inside int; anything else is opened as a device path.
bool openWebcam(cv::VideoCapture& camera, const std::string& device) {
  const bool isIndex = !device.empty() && std::all_of(device.begin(), device.end(), ::isdigit);
  if (isIndex && device.size() <= 3) return camera.open(std::stoi(device), cv::CAP_V4L2);
  return camera.open(device, cv::CAP_V4L2);
}

}  // namespace

std::shared_ptr<WebcamFrameSource> WebcamFrameSource::fromDevice(const std::string& device) {
  cv::VideoCapture probe;
  // The probe only checks that the device opens and is released on return; the thread opens the
  // device again in open().
  if (device.empty() || device.size() > 4096 || !openWebcam(probe, device)) return nullptr;
  return std::shared_ptr<WebcamFrameSource>(new WebcamFrameSource(device));
}

WebcamFrameSource::WebcamFrameSource(std::string device)
    : ThreadedFrameSource(kFramesPerSecond), device_(std::move(device)) {}

WebcamFrameSource::~WebcamFrameSource() {
  stopAndJoin();
}

std::string WebcamFrameSource::description() const {
  return "webcam:" + device_;
}

bool WebcamFrameSource::open() {
  capture_ = std::make_unique<Capture>();
  // Reopened on the thread for each run, and released by close(), so the device is held only while
  // the source runs.
  return openWebcam(capture_->camera, device_);
}

std::optional<Image> WebcamFrameSource::nextImage() {
  // A failed read ends the run; unlike a video file, a webcam is not retried.
  if (!capture_->camera.read(capture_->frame)) return std::nullopt;
  return imageFromBGR(capture_->frame);
}

void WebcamFrameSource::close() {
  capture_.reset();
}

}  // namespace vorla::platform
