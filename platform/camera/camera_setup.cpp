/*
 * Builds the camera devices from a setting such as "kind:argument", with an optional ",back",
 * ",front" or ",both" suffix. The kind picks a still, folder, video, webcam or scripted frame
 * source. The back and front devices each get their own SharedSourceView over one SharedSource, so
 * both show the same frames and the source runs while either camera is started. A scripted source
 * is also kept in a mutex-guarded static so scriptedSource() can reach it.
 */
#include "platform/camera/camera_setup.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/camera/camera_authorization.h"
#include "platform/camera/file_frame_sources.h"

namespace vorla::platform {
namespace {

// Function-local statics are built on first call; C++ makes that initialisation thread-safe.
std::mutex& scriptedMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<ScriptedFrameSource>& scriptedStorage() {
  static std::shared_ptr<ScriptedFrameSource> source;
  return source;
}

// scripted is the only kind that takes no argument; every other kind needs one, and an unknown
// kind gives null.
std::shared_ptr<FrameSource> makeSource(const std::string& kind, const std::string& argument) {
  if (kind == "scripted" && argument.empty()) return std::make_shared<ScriptedFrameSource>();
  if (argument.empty()) return nullptr;
  if (kind == "still") return StillImageFrameSource::fromFile(argument);
  if (kind == "folder") return ImageFolderFrameSource::fromFolder(argument);
  if (kind == "video") return VideoFileFrameSource::fromFile(argument);
  if (kind == "webcam") return WebcamFrameSource::fromDevice(argument);
  return nullptr;
}

// Lets two cameras show one source: the source runs while either of them runs.
class SharedSource {
 public:
  explicit SharedSource(std::shared_ptr<FrameSource> inner) : inner_(std::move(inner)) {}

  // The inner source starts only for the first sink. Its callback reads current_ under
  // sinksMutex_, never mutex_, so a frame never waits on start or stop, which hold mutex_ while
  // calling the inner source. Starting one view twice adds a second entry.
  void start(const void* key, FrameSource::Sink sink) {
    std::lock_guard lock(mutex_);
    const bool first = sinks_.empty();
    sinks_.emplace_back(key, std::move(sink));
    if (first) {
      inner_->start([this](const SampleBuffer& sample, FrameSource::Delivery delivery) {
        std::vector<FrameSource::Sink> sinks;
        {
          std::lock_guard lock(sinksMutex_);
          sinks = current_;
        }
        for (const auto& sink : sinks) sink(sample, delivery);
      });
    }
    publish();
  }

  // Removes every entry for the key and republishes so frames stop reaching it; the inner source
  // stops when none are left.
  void stop(const void* key) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [key](const auto& entry) { return entry.first == key; });
    publish();
    if (sinks_.empty()) inner_->stop();
  }

  const std::shared_ptr<FrameSource>& inner() const { return inner_; }

 private:
  // The list is swapped whole under sinksMutex_, so a frame in flight sees either the old list or
  // the new one.
  void publish() {
    std::vector<FrameSource::Sink> current;
    for (const auto& entry : sinks_) current.push_back(entry.second);
    std::lock_guard lock(sinksMutex_);
    current_ = std::move(current);
  }

  const std::shared_ptr<FrameSource> inner_;
  std::mutex mutex_;  // start and stop
  std::vector<std::pair<const void*, FrameSource::Sink>> sinks_;
  std::mutex sinksMutex_;  // what frames go to
  std::vector<FrameSource::Sink> current_;
};

class SharedSourceView : public FrameSource {
 public:
  explicit SharedSourceView(std::shared_ptr<SharedSource> shared) : shared_(std::move(shared)) {}
  // A view dropped while started releases its share, so it doesn't keep the source running.
  ~SharedSourceView() override { shared_->stop(this); }
  void start(Sink sink) override { shared_->start(this, std::move(sink)); }
  void stop() override { shared_->stop(this); }
  std::optional<Size> frameSize() const override { return shared_->inner()->frameSize(); }
  std::string description() const override { return shared_->inner()->description(); }

 private:
  std::shared_ptr<SharedSource> shared_;
};

}  // namespace

// Clears the scripted source first, so a failed or non-scripted setting leaves none. The placement
// is read after the last comma, and an unknown suffix stays in the spec: "folder:/a,b" keeps the
// argument "/a,b". Example: "still:x.png,front" builds one front device. Empty or "none" installs
// no cameras and succeeds; an unknown kind installs none and fails.
bool CameraSetup::install(const std::string& setting) {
  {
    std::lock_guard lock(scriptedMutex());
    scriptedStorage().reset();
  }
  std::string spec = setting;
  std::string placement = "both";
  if (const auto comma = spec.rfind(','); comma != std::string::npos) {
    const std::string suffix = spec.substr(comma + 1);
    if (suffix == "back" || suffix == "front" || suffix == "both") {
      placement = suffix;
      spec.resize(comma);
    }
  }
  if (spec.empty() || spec == "none") {
    CameraDevice::setDevices({});
    return true;
  }
  // With no colon the whole spec is the kind and the argument is empty, which is how a bare
  // "scripted" works.
  const auto colon = spec.find(':');
  const std::string kind = spec.substr(0, colon);
  const std::string argument = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
  std::shared_ptr<FrameSource> source = makeSource(kind, argument);
  if (!source) {
    CameraDevice::setDevices({});
    return false;
  }
  auto shared = std::make_shared<SharedSource>(source);
  std::vector<std::shared_ptr<CameraDevice>> devices;
  if (placement != "front") {
    devices.push_back(std::make_shared<CameraDevice>("back", CameraDevicePosition::back,
                                                     CameraDeviceCapabilities{},
                                                     std::make_shared<SharedSourceView>(shared)));
  }
  if (placement != "back") {
    devices.push_back(std::make_shared<CameraDevice>("front", CameraDevicePosition::front,
                                                     CameraDeviceCapabilities::frontCamera(),
                                                     std::make_shared<SharedSourceView>(shared)));
  }
  CameraDevice::setDevices(std::move(devices));
  if (auto scripted = std::dynamic_pointer_cast<ScriptedFrameSource>(source)) {
    std::lock_guard lock(scriptedMutex());
    scriptedStorage() = std::move(scripted);
  }
  return true;
}

// An authorization value that fromString rejects leaves the status as it was. An unset camera
// variable installs no cameras.
bool CameraSetup::installFromEnvironment() {
  if (const char* status = std::getenv(kAuthorizationEnvironmentVariable)) {
    CameraAuthorizationStatus parsed;
    if (fromString(status, parsed)) CameraAuthorization::setStatus(parsed);
  }
  const char* setting = std::getenv(kEnvironmentVariable);
  return install(setting ? setting : "");
}

std::shared_ptr<ScriptedFrameSource> CameraSetup::scriptedSource() {
  std::lock_guard lock(scriptedMutex());
  return scriptedStorage();
}

}  // namespace vorla::platform
