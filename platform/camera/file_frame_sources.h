#pragma once

// Frame sources that read pictures from files or a webcam, each on a thread of its own, at a steady
// frame rate. Presentation times of one source never go back, not even across a stop and a start, as
// a camera's capture clock: a file source's start at 0 and grow by 1 / frame rate, so they are
// reproducible, and go on from there when it starts again; a webcam's are read from a monotonic clock
// at each capture.
// Every picture is taken as an upright scene (see frame_source.h). Their frames never wait for a
// busy delegate: late frames are dropped, as from a real camera. For tests prefer
// ScriptedFrameSource; these serve hosts, the demo and the gallery.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/camera/frame_source.h"

namespace vorla::platform {

// Common thread handling of the file and webcam sources.
class ThreadedFrameSource : public FrameSource {
 public:
  ~ThreadedFrameSource() override;
  void start(Sink sink) override;
  void stop() override;
  double framesPerSecond() const { return framesPerSecond_; }

 protected:
  explicit ThreadedFrameSource(double framesPerSecond) : framesPerSecond_(framesPerSecond) {}
  // Opens the input on the source's thread; false ends the thread at once.
  virtual bool open() { return true; }
  // The next upright picture, or none at the end of the input (which ends the thread).
  virtual std::optional<Image> nextImage() = 0;
  virtual void close() {}
  // Stops the thread and joins it unless called on it; subclasses call it in their destructor.
  void stopAndJoin();
  // True when frames are timed by when they were captured (a live camera) rather than by their
  // place in the input at the frame rate.
  virtual bool timesByCaptureClock() const { return false; }

 private:
  void run(Sink sink);
  MediaTime nextPresentationTime(int64_t index);

  const double framesPerSecond_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
  // Presentation times, in ticks of MediaTime::kDefaultTimescale: where this run's first frame is
  // timed and the last frame's time, kept across runs.
  const std::chrono::steady_clock::time_point captureClockStart_ = std::chrono::steady_clock::now();
  std::atomic<int64_t> runStartTicks_{0};
  std::atomic<int64_t> lastTicks_{-1};
};

// The same picture again and again: a still camera scene.
class StillImageFrameSource : public ThreadedFrameSource {
 public:
  static constexpr double kDefaultFramesPerSecond = 15.0;

  explicit StillImageFrameSource(Image image, double framesPerSecond = kDefaultFramesPerSecond);
  // Null when the file cannot be read as an image.
  static std::shared_ptr<StillImageFrameSource> fromFile(const std::filesystem::path& file,
                                                         double framesPerSecond = kDefaultFramesPerSecond);
  ~StillImageFrameSource() override;

  std::optional<Size> frameSize() const override;
  std::string description() const override;

 protected:
  std::optional<Image> nextImage() override;

 private:
  Image image_;
  PixelBuffer frame_;
  std::filesystem::path file_;
};

// The JPEG and PNG files of a folder in name order, each shown for `secondsPerImage`, then again.
class ImageFolderFrameSource : public ThreadedFrameSource {
 public:
  static constexpr double kDefaultSecondsPerImage = 2.0;
  static constexpr double kDefaultFramesPerSecond = 15.0;

  // Null when the folder holds no readable picture.
  static std::shared_ptr<ImageFolderFrameSource> fromFolder(const std::filesystem::path& folder,
                                                            double secondsPerImage = kDefaultSecondsPerImage,
                                                            double framesPerSecond = kDefaultFramesPerSecond);
  ImageFolderFrameSource(std::filesystem::path folder, std::vector<std::filesystem::path> files,
                         double secondsPerImage, double framesPerSecond);
  ~ImageFolderFrameSource() override;

  const std::vector<std::filesystem::path>& files() const { return files_; }
  std::string description() const override;

 protected:
  std::optional<Image> nextImage() override;

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> files_;
  int framesPerImage_;
  size_t frameIndex_ = 0;
  std::optional<Image> current_;
  size_t currentFile_ = SIZE_MAX;
};

// A video file, played at its own frame rate and started again at its end.
class VideoFileFrameSource : public ThreadedFrameSource {
 public:
  // Null when the file cannot be opened as a video or yields no picture.
  static std::shared_ptr<VideoFileFrameSource> fromFile(const std::filesystem::path& file);
  ~VideoFileFrameSource() override;

  std::optional<Size> frameSize() const override;
  std::string description() const override;
  // The frames in one play of the file, as its container states it; none when it does not say.
  std::optional<int64_t> frameCount() const { return frameCount_; }

 protected:
  bool open() override;
  std::optional<Image> nextImage() override;
  void close() override;

 private:
  struct Capture;
  VideoFileFrameSource(std::filesystem::path file, double framesPerSecond, Size size,
                       std::optional<int64_t> frameCount);
  std::filesystem::path file_;
  Size size_;
  std::optional<int64_t> frameCount_;
  std::unique_ptr<Capture> capture_;
};

// A V4L2 webcam, by device path ("/dev/video0") or index ("0").
class WebcamFrameSource : public ThreadedFrameSource {
 public:
  static constexpr double kFramesPerSecond = 30.0;

  // Null when the webcam cannot be opened.
  static std::shared_ptr<WebcamFrameSource> fromDevice(const std::string& device);
  ~WebcamFrameSource() override;

  std::string description() const override;

 protected:
  bool open() override;
  std::optional<Image> nextImage() override;
  void close() override;
  bool timesByCaptureClock() const override { return true; }

 private:
  struct Capture;
  explicit WebcamFrameSource(std::string device);
  std::string device_;
  std::unique_ptr<Capture> capture_;
};

}  // namespace vorla::platform
