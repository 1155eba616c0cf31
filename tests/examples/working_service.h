#pragma once

// A verification service that answers every step of a journey as a working one does, for the
// tests that run whole journeys. A test may hold the next request to one endpoint
// unanswered for a while.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "tests/support/http_test_server.h"

namespace vorla::testing {

// The service's switches, shared between the test and the server's threads.
class ServiceControls {
 public:
  ~ServiceControls() { release(); }

  // The next request to `path` is held, unanswered, until release(); then it is answered as usual.
  // Returns a ticket for isHeld().
  int hold(std::string path) {
    std::lock_guard lock(mutex_);
    holdPath_ = std::move(path);
    return ++armed_;
  }
  // True once the request that hold() armed for has come and is being held.
  bool isHeld(int ticket) const {
    std::lock_guard lock(mutex_);
    return held_ >= ticket;
  }
  // Lets every held request go on to its answer.
  void release() {
    std::lock_guard lock(mutex_);
    holdPath_.clear();
    released_ = held_;
    changed_.notify_all();
  }
  // On the server's thread: waits while this request is the one to hold.
  void waitIfHeld(const std::string& path) {
    std::unique_lock lock(mutex_);
    if (holdPath_.empty() || path != holdPath_) return;
    holdPath_.clear();
    const int ticket = held_ = armed_;
    changed_.wait(lock, [&] { return released_ >= ticket; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string holdPath_;
  int armed_ = 0;
  int held_ = 0;
  int released_ = 0;
};

inline HTTPTestServer::Handler workingService(
    std::shared_ptr<ServiceControls> controls = std::make_shared<ServiceControls>()) {
  auto images = std::make_shared<std::atomic<int>>(0);
  return [=](const RecordedRequest& request) {
    const std::string path = request.path();
    controls->waitIfHeld(path);
    if (path == "/api/CreateNewJourney")
      return ScriptedResponse::json(200,
                                    R"({"isSubscriped":true,"token":"DEMO-TOKEN-1","journeyGuid":"G-1"})");
    if (request.header("Authorization") != "Bearer DEMO-TOKEN-1")
      return ScriptedResponse::json(401, R"({"error":"Unauthorized"})");
    if (path == "/api/UploadImage")
      return ScriptedResponse::json(200, R"({"imageId":"IMG-)" + std::to_string(++*images) + "\"}");
    if (path == "/api/ProcessDocumentVerification") {
      const bool second = request.body.find(R"("NextStep":true)") != std::string::npos;
      return ScriptedResponse::json(
          200, second ? R"({"message":"Finish"})" : R"({"message":"Please Send the Second Image"})");
    }
    const std::pair<const char*, const char*> replies[] = {
        {"/api/GetCountriesWithCities",
         R"({"result":[{"id":1,"iso":"JO","name":"Jordan","cities":[{"id":31,"name":"Amman","countryId":1}]}],)"
         R"("success":true})"},
        {"/api/GetProducts", R"([{"name":"Current account","id":1}])"},
        {"/api/GetFormInfoByProductId", R"({"integrationInfos":[]})"},
        {"/api/GetKYC",
         R"({"formId":101,"productId":1,"isSuccess":true,"steps":[{"tag":"personal","fieldLabel":"Personal",)"
         R"("id":1,"dynamicFields":[{"id":11,"fieldLabel":"Full name","dataType":1,"isRequired":true}]}]})"},
        {"/api/UpdateKYC", "101"},
        {"/api/ProcessDocumentVerificationResult",
         R"({"isSuccess":true,"response":{"extractedFields":[],"validationResult":{"result":"Passed"}}})"},
        {"/api/LivenessCheck", R"({"isSuccess":true})"},
        {"/api/ImageMatching", R"({"isIdentical":true,"confidence":0.97})"},
        {"/api/Screening",
         R"({"requestId":"R-1","requestStatus":"Clear","requestStatusDescription":"None"})"},
        {"/api/CloseJourney", R"({"status":"Closed"})"},
    };
    for (const auto& [known, reply] : replies) {
      if (path == known) return ScriptedResponse::json(200, reply);
    }
    return ScriptedResponse::json(404, R"({"error":"No such endpoint"})");
  };
}

}  // namespace vorla::testing
