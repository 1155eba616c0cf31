#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vorla::platform {

class DispatchQueue;

// A named event with the object that posted it.
struct Notification {
  std::string name;
  // The poster, usually held as a std::shared_ptr of its own type (see objectAs).
  std::any object;
  // The poster's identity, which observers can filter on.
  const void* sender = nullptr;
  std::map<std::string, std::any> userInfo;

  // The poster when it was posted as a std::shared_ptr<T>; null otherwise.
  template <class T>
  std::shared_ptr<T> objectAs() const {
    const auto* held = std::any_cast<std::shared_ptr<T>>(&object);
    return held ? *held : nullptr;
  }
};

// Delivers posted notifications to the observers registered for their name (and sender).
class NotificationCenter {
 public:
  using Block = std::function<void(const Notification&)>;

  // Identifies one registration.
  class ObserverToken {
   public:
    ObserverToken() = default;
    bool valid() const { return id_ != 0; }

   private:
    friend class NotificationCenter;
    explicit ObserverToken(uint64_t id) : id_(id) {}
    uint64_t id_ = 0;
  };

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process-wide center, made on first use.
  static const std::shared_ptr<NotificationCenter>& defaultCenter();

  // An empty name matches every notification and a null sender every poster. Without a queue the
  // block runs on the posting thread before post() returns; with one it is queued there (the queue
  // must outlive the registration).
  ObserverToken addObserver(std::string name, const void* sender, DispatchQueue* queue, Block block);
  // After this returns the block is not called again (a call already running may finish).
  void removeObserver(const ObserverToken& token);

  void post(Notification notification);
  template <class T>
  void post(std::string name, const std::shared_ptr<T>& object) {
    post(Notification{std::move(name), object, object.get(), {}});
  }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorla::platform
