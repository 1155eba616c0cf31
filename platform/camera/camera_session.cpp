/*
 * Runs the capture session and the state that outputs share. A session has at most one input and
 * one output of each dynamic type. While it runs it attaches its one camera device, which calls
 * handleFrame for each frame. handleFrame copies the outputs and the live preview layers under
 * mutex_ and delivers outside it, so receivers may call back into the session. runMutex_ puts
 * start, stop, addInput and removeInput in one order, so device attach and detach follow the state
 * changes they belong to; mutex_ is released before any attach or detach.
 */
#include "platform/camera/camera_session.h"

#include <algorithm>
#include <typeinfo>

#include "platform/camera/camera_preview_layer.h"
#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

// A null device, or one that refuses input, gives null; the error is filled only when a pointer
// was passed.
std::shared_ptr<CameraDeviceInput> CameraDeviceInput::create(const std::shared_ptr<CameraDevice>& device,
                                                             CameraError* error) {
  if (!device || device->refusesInput()) {
    if (error) *error = {CameraError::Code::deviceNotAvailable, "The camera cannot be opened."};
    return nullptr;
  }
  return std::make_shared<CameraDeviceInput>(device);
}

// The session is held weakly, so the connection goes inactive once the session is destroyed or
// loses its input.
bool CameraConnection::isActive() const {
  auto session = session_.lock();
  return session && session->device() != nullptr;
}

CameraOutput::~CameraOutput() = default;

// Copies both under the output's lock and asks the session for its device only after releasing it,
// so the two locks are never held together here.
std::shared_ptr<CameraConnection> CameraOutput::connection() const {
  std::shared_ptr<CameraSession> session;
  std::shared_ptr<CameraConnection> connection;
  {
    std::lock_guard lock(mutex_);
    session = session_.lock();
    connection = connection_;
  }
  if (!session || !session->device()) return nullptr;
  return connection;
}

std::shared_ptr<CameraConnection> CameraOutput::videoConnection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

std::shared_ptr<CameraSession> CameraOutput::session() const {
  std::lock_guard lock(mutex_);
  return session_.lock();
}

// Fails only while the output's session is still alive, so an output whose session was destroyed
// may join a new one.
bool CameraOutput::attach(const std::shared_ptr<CameraSession>& session) {
  auto connection = std::make_shared<CameraConnection>(defaultOrientation(), session);
  std::lock_guard lock(mutex_);
  if (!session_.expired()) return false;
  session_ = session;
  connection_ = std::move(connection);
  return true;
}

void CameraOutput::detach() {
  std::lock_guard lock(mutex_);
  session_.reset();
  connection_.reset();
}

std::shared_ptr<CameraSession> CameraSession::create() {
  return std::shared_ptr<CameraSession>(new CameraSession());
}

CameraSession::~CameraSession() {
  // Nobody can start or stop a session that is going away; only the device still knows it.
  if (runningDevice_) runningDevice_->detach(this);
  // Detached outputs stop reporting this session and its connection.
  for (const auto& output : outputs_) output->detach();
}

void CameraSession::beginConfiguration() {
  std::lock_guard lock(mutex_);
  ++configurationDepth_;
}

// A commit at depth zero is ignored, so the depth never goes negative.
void CameraSession::commitConfiguration() {
  std::lock_guard lock(mutex_);
  if (configurationDepth_ > 0) --configurationDepth_;
}

bool CameraSession::isConfiguring() const {
  std::lock_guard lock(mutex_);
  return configurationDepth_ > 0;
}

CameraSessionPreset CameraSession::sessionPreset() const {
  std::lock_guard lock(mutex_);
  return preset_;
}

// With no input any preset is allowed; otherwise the camera's capability set decides.
bool CameraSession::canSetSessionPreset(CameraSessionPreset preset) const {
  std::lock_guard lock(mutex_);
  if (inputs_.empty()) return true;
  return inputs_.front()->device()->capabilities().presets.count(preset) > 0;
}

bool CameraSession::setSessionPreset(CameraSessionPreset preset) {
  if (!canSetSessionPreset(preset)) return false;
  std::lock_guard lock(mutex_);
  preset_ = preset;
  return true;
}

// high has the same size as hd1920x1080, and unlisted presets fall there too.
Size CameraSession::nominalFrameSize(CameraSessionPreset preset) {
  switch (preset) {
    case CameraSessionPreset::vga640x480:
      return {640, 480};
    case CameraSessionPreset::photo:
      return {1440, 1080};
    case CameraSessionPreset::high:
    case CameraSessionPreset::hd1920x1080:
      break;
  }
  return {1920, 1080};
}

bool CameraSession::canAddInput(const std::shared_ptr<CameraDeviceInput>& input) const {
  std::lock_guard lock(mutex_);
  return input && !refusesInputs_ && inputs_.empty();
}

// If the session is already running, the device is recorded and attached at once; otherwise
// startRunning attaches it later. mutex_ is released before attach, because the device will call
// handleFrame, which takes it.
bool CameraSession::addInput(const std::shared_ptr<CameraDeviceInput>& input) {
  std::lock_guard run(runMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!input || refusesInputs_ || !inputs_.empty()) return false;
    inputs_.push_back(input);
    if (!running_) return true;
    runningDevice_ = input->device();
  }
  input->device()->attach(shared_from_this());
  return true;
}

// Unknown inputs are ignored. Only the running device is detached; removing an input while stopped
// just drops it.
void CameraSession::removeInput(const std::shared_ptr<CameraDeviceInput>& input) {
  std::lock_guard run(runMutex_);
  std::shared_ptr<CameraDevice> stopped;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(inputs_.begin(), inputs_.end(), input);
    if (it == inputs_.end()) return;
    inputs_.erase(it);
    if (running_ && runningDevice_ == input->device()) stopped = std::move(runningDevice_);
  }
  if (stopped) stopped->detach(this);
}

std::vector<std::shared_ptr<CameraDeviceInput>> CameraSession::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

std::shared_ptr<CameraDevice> CameraSession::device() const {
  std::lock_guard lock(mutex_);
  return inputs_.empty() ? nullptr : inputs_.front()->device();
}

// Checks the output's own session before taking mutex_. Matching on dynamic type refuses a second
// object of the same class.
bool CameraSession::canAddOutput(const std::shared_ptr<CameraOutput>& output) const {
  if (!output || output->session()) return false;
  std::lock_guard lock(mutex_);
  if (refusesOutputs_) return false;
  const CameraOutput& added = *output;
  const auto& kind = typeid(added);
  return std::none_of(outputs_.begin(), outputs_.end(), [&kind](const std::shared_ptr<CameraOutput>& o) {
    const CameraOutput& present = *o;
    return typeid(present) == kind;
  });
}

// The check and attach are separate steps, and attach refuses an output another thread attached in
// between.
bool CameraSession::addOutput(const std::shared_ptr<CameraOutput>& output) {
  if (!canAddOutput(output) || !output->attach(shared_from_this())) return false;
  std::lock_guard lock(mutex_);
  outputs_.push_back(output);
  return true;
}

void CameraSession::removeOutput(const std::shared_ptr<CameraOutput>& output) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(outputs_.begin(), outputs_.end(), output);
    if (it == outputs_.end()) return;
    outputs_.erase(it);
  }
  output->detach();
}

std::vector<std::shared_ptr<CameraOutput>> CameraSession::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

// Starting without an input is allowed: running_ is set, and a later addInput attaches the device.
void CameraSession::startRunning() {
  std::lock_guard run(runMutex_);
  std::shared_ptr<CameraDevice> device;
  {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    if (!inputs_.empty()) device = runningDevice_ = inputs_.front()->device();
  }
  if (device) device->attach(shared_from_this());
}

void CameraSession::stopRunning() {
  std::lock_guard run(runMutex_);
  std::shared_ptr<CameraDevice> device;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    device = std::move(runningDevice_);
    runningDevice_.reset();
  }
  if (device) device->detach(this);
}

bool CameraSession::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

// Order: the last frame's pixels, then the source's advertised size, then the preset's nominal
// size. sessionPreset is called after the lock is released because it takes mutex_ again.
Size CameraSession::frameSize() const {
  std::shared_ptr<CameraDevice> device;
  {
    std::lock_guard lock(mutex_);
    if (latestFrame_ && latestFrame_->imageBuffer) {
      return {static_cast<double>(latestFrame_->imageBuffer->width()),
              static_cast<double>(latestFrame_->imageBuffer->height())};
    }
    if (!inputs_.empty()) device = inputs_.front()->device();
  }
  if (device && device->frameSource()) {
    if (auto size = device->frameSource()->frameSize()) return *size;
  }
  return nominalFrameSize(sessionPreset());
}

std::optional<SampleBuffer> CameraSession::latestFrame() const {
  std::lock_guard lock(mutex_);
  return latestFrame_;
}

void CameraSession::setRefusesInputs(bool refuses) {
  std::lock_guard lock(mutex_);
  refusesInputs_ = refuses;
}

void CameraSession::setRefusesOutputs(bool refuses) {
  std::lock_guard lock(mutex_);
  refusesOutputs_ = refuses;
}

// Frames after stop are dropped under the lock. Empty frames still reach layers and outputs but
// never replace latestFrame_.
void CameraSession::handleFrame(const SampleBuffer& sample, FrameSource::Delivery delivery) {
  std::vector<std::shared_ptr<CameraOutput>> outputs;
  std::vector<std::shared_ptr<CameraPreviewLayer>> layers;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    if (sample.imageBuffer && !sample.imageBuffer->empty()) latestFrame_ = sample;
    outputs = outputs_;
    for (const auto& weak : previewLayers_) {
      if (auto layer = weak.lock()) layers.push_back(std::move(layer));
    }
  }
  for (const auto& layer : layers) layer->frameArrived(sample);
  // If this copy is the last owner, moving it into an empty main-queue task makes the layer's
  // destructor run on the main queue instead of on this frame thread.
  for (auto& layer : layers) {
    // Layers belong to the main thread, and so does their end.
    if (layer.use_count() == 1) DispatchQueue::main().async([last = std::move(layer)] {});
  }
  // Outputs are asked to wait only when the source asked for waitUntilHandled.
  for (const auto& output : outputs)
    output->handleFrame(sample, delivery == FrameSource::Delivery::waitUntilHandled);
}

void CameraSession::addPreviewLayer(const std::shared_ptr<CameraPreviewLayer>& layer) {
  std::lock_guard lock(mutex_);
  // Expired entries are pruned on each add, so dead layers don't pile up.
  std::erase_if(previewLayers_, [](const std::weak_ptr<CameraPreviewLayer>& l) { return l.expired(); });
  previewLayers_.push_back(layer);
}

void CameraSession::removePreviewLayer(const CameraPreviewLayer* layer) {
  std::lock_guard lock(mutex_);
  // During the layer's destructor its own entry can't be locked, so the !locked case removes it,
  // along with any other expired entry.
  std::erase_if(previewLayers_, [layer](const std::weak_ptr<CameraPreviewLayer>& l) {
    auto locked = l.lock();
    return !locked || locked.get() == layer;
  });
}

}  // namespace vorla::platform
