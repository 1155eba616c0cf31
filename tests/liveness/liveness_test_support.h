/*
 * Test doubles for the liveness sequence and screen: a random source fed scripted draws, an output
 * sink that keeps every UI call both as readable state and as one ordered event log, a spoken-code
 * listener whose verdict callbacks the test calls itself, and a builder for detector faces. None
 * of them acts on its own; every call is stored so tests can assert on it afterwards.
 */
#pragma once

#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "liveness/liveness_challenge_output.h"
#include "liveness/random_source.h"
#include "liveness/spoken_code_listener.h"
#include "platform/face/face_detector.h"

namespace vorla::testing {

// Draws the queued numbers in order (0 once they run out) and keeps the bounds asked for.
class ScriptedRandomSource final : public RandomSource {
 public:
  // The draws are copied into a deque so they pop from the front in the order given.
  explicit ScriptedRandomSource(std::vector<uint64_t> draws = {}) : draws_(draws.begin(), draws.end()) {}

  // The bound is logged on every call, even after the draws run out, and the scripted value is
  // returned without being reduced below upperBound.
  uint64_t uniform(uint64_t upperBound) override {
    bounds.push_back(upperBound);
    if (draws_.empty()) return 0;
    const uint64_t value = draws_.front();
    draws_.pop_front();
    return value;
  }
  // Appends after any draws not yet used.
  void queue(std::vector<uint64_t> draws) { draws_.insert(draws_.end(), draws.begin(), draws.end()); }

  std::vector<uint64_t> bounds;

 private:
  std::deque<uint64_t> draws_;
};

// The screen's side of the sequence, as plain readable state.
class RecordingChallengeOutput final : public LivenessChallengeOutput {
 public:
  // Each setter stores the latest value and also appends a tagged event, so tests can check both
  // the final state and the order of calls.
  void setRequestText(const std::string& text) override {
    requestText = text;
    events.push_back("request:" + text);
  }
  void setStepNumberText(const std::string& text) override {
    stepNumberText = text;
    events.push_back("step:" + text);
  }
  void setStepNumberHidden(bool hidden) override {
    stepNumberHidden = hidden;
    events.push_back(hidden ? "step hidden" : "step shown");
  }
  void setTimerText(const std::string& text) override {
    timerText = text;
    events.push_back("timer:" + text);
  }
  void setTimerHidden(bool hidden) override {
    timerHidden = hidden;
    events.push_back(hidden ? "timer hidden" : "timer shown");
  }
  void showError(const std::string& message) override {
    errorMessages.push_back(message);
    events.push_back("error:" + message);
  }
  void didFailLivenessStep(const std::string& errorMessage) override {
    reports.push_back(errorMessage);
    events.push_back("report:" + errorMessage);
  }
  void requestPhoto() override {
    ++photoRequests;
    events.push_back("photo");
  }

  std::string requestText;
  std::string stepNumberText;
  // Empty until the sequence first shows or hides the label; timerHidden below works the same way.
  std::optional<bool> stepNumberHidden;
  std::string timerText;
  std::optional<bool> timerHidden;
  std::vector<std::string> errorMessages;
  std::vector<std::string> reports;
  int photoRequests = 0;
  // Every call above, in order.
  std::vector<std::string> events;
};

// A spoken-code judge whose verdicts the test gives by hand.
class ManualSpokenCodeListener final : public SpokenCodeListener {
 public:
  // Keeps every code and verdict, oldest first; tests answer with verdicts.back() or by calling
  // all of them.
  void listen(const std::string& code, Verdict verdict) override {
    codes.push_back(code);
    verdicts.push_back(std::move(verdict));
  }
  // Only counts; verdicts already handed out stay callable afterwards.
  void cancel() override { ++cancels; }

  std::vector<std::string> codes;
  std::vector<Verdict> verdicts;
  int cancels = 0;
};

// The defaults give an open-eyed, unsmiling, straight-ahead face; passing() in the screen test
// changes one value for each challenge.
inline platform::Face makeFace(double leftEye = 0.9, double rightEye = 0.9, double smile = 0.1,
                               double yaw = 0) {
  platform::Face face;
  face.leftEyeOpenProbability = leftEye;
  face.rightEyeOpenProbability = rightEye;
  face.smilingProbability = smile;
  face.headEulerAngleY = yaw;
  return face;
}

// Every comparison with NaN is false, so a field set to it passes no threshold check in either
// direction.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace vorla::testing
