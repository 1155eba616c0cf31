/*
 * Keeps one process-wide camera permission record behind a mutex and answers queries and requests
 * from it. A request made while the status is notDetermined counts as a prompt, takes the
 * configured answer and stores it as the status, so later requests only report whether the status
 * is authorized. The completion is posted to a global queue after the lock is released.
 */
#include "platform/camera/camera_authorization.h"

#include <mutex>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {
namespace {

struct State {
  std::mutex mutex;
  CameraAuthorizationStatus status = CameraAuthorizationStatus::authorized;
  bool answer = true;
  int requests = 0;
};

// A function-local static is built on first use, so the record exists before any caller touches
// it.
State& state() {
  static State s;
  return s;
}

}  // namespace

CameraAuthorizationStatus CameraAuthorization::status() {
  std::lock_guard lock(state().mutex);
  return state().status;
}

void CameraAuthorization::setStatus(CameraAuthorizationStatus status) {
  std::lock_guard lock(state().mutex);
  state().status = status;
}

void CameraAuthorization::setAnswerToRequest(bool granted) {
  std::lock_guard lock(state().mutex);
  state().answer = granted;
}

void CameraAuthorization::requestAccess(std::function<void(bool granted)> completion) {
  bool granted;
  {
    std::lock_guard lock(state().mutex);
    if (state().status == CameraAuthorizationStatus::notDetermined) {
      ++state().requests;
      granted = state().answer;
      state().status = granted ? CameraAuthorizationStatus::authorized : CameraAuthorizationStatus::denied;
    } else {
      granted = state().status == CameraAuthorizationStatus::authorized;
    }
  }
  if (!completion) return;
  DispatchQueue::global(QoS::userInitiated).async([completion = std::move(completion), granted] {
    completion(granted);
  });
}

int CameraAuthorization::requestCount() {
  std::lock_guard lock(state().mutex);
  return state().requests;
}

void CameraAuthorization::reset() {
  std::lock_guard lock(state().mutex);
  state().status = CameraAuthorizationStatus::authorized;
  state().answer = true;
  state().requests = 0;
}

const char* toString(CameraAuthorizationStatus status) {
  switch (status) {
    case CameraAuthorizationStatus::notDetermined:
      return "notDetermined";
    case CameraAuthorizationStatus::restricted:
      return "restricted";
    case CameraAuthorizationStatus::denied:
      return "denied";
    case CameraAuthorizationStatus::authorized:
      return "authorized";
  }
  // Reached only for a value outside the four named ones, which falls back to "notDetermined".
  return "notDetermined";
}

// Tries each of the four statuses through toString(), so matching is exact: "Authorized" fails,
// and on no match `status` is left untouched.
bool fromString(const std::string& text, CameraAuthorizationStatus& status) {
  for (auto candidate : {CameraAuthorizationStatus::notDetermined, CameraAuthorizationStatus::restricted,
                         CameraAuthorizationStatus::denied, CameraAuthorizationStatus::authorized}) {
    if (text == toString(candidate)) {
      status = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace vorla::platform
