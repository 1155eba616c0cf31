// The demo program end to end against a misbehaving service: every fault ends in a clear message
// at once, and the journey goes on or ends with a failure status, never at a watchdog.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/face/dlib_face_detector.h"
#include "tests/examples/working_service.h"
#include "tests/support/document_video.h"
#include "tests/support/face_portraits.h"
#include "tests/support/http_test_server.h"
#include "tests/support/virtual_display.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using testing::HTTPTestServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::workingService;

// Runs the program and gives its standard output and error; the exit status goes to `status`.
std::string run(const std::string& command, int& status) {
  return testing::runCommand(command + " 2>&1", status);
}

// A service that opens journeys; `withToken` false leaves the token out of its reply. Uploads
// after the first `goodUploads` fail; every other request is refused.
HTTPTestServer::Handler service(bool withToken, int goodUploads) {
  auto uploads = std::make_shared<std::atomic<int>>(0);
  return [=](const RecordedRequest& request) {
    if (request.path() == "/api/CreateNewJourney") {
      return ScriptedResponse::json(
          200, withToken ? R"({"isSubscriped":true,"token":"DEMO-TOKEN-1","journeyGuid":"G-1"})"
                         : R"({"isSubscriped":true,"journeyGuid":"G-1"})");
    }
    if (request.path() == "/api/UploadImage") {
      const int number = ++*uploads;
      if (number <= goodUploads)
        return ScriptedResponse::json(200, R"({"imageId":"IMG-)" + std::to_string(number) + "\"}");
      return ScriptedResponse::json(500, R"({"error":"storage full"})");
    }
    return ScriptedResponse::json(401, R"({"error":"Unauthorized"})");
  };
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorla-demo-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_F(DemoTest, FaultsEndInAClearMessageAtOnceNotAtAWatchdog) {
  std::ofstream(dir / "a-file") << "not a folder";
  struct Case {
    const char* name;
    bool withToken;
    int goodUploads;
    std::string screens;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"a journey opened without a token",
       false,
       0,
       (dir / "screens-1").string(),
       {"liveness failed (journeyIsNotGenerated"}},
      {"the liveness photo upload fails",
       true,
       2,
       (dir / "screens-2").string(),
       {"liveness failed (imageLoadingError", "liveness check finished with failures"}},
      {"a screens folder that is a file",
       false,
       0,
       (dir / "a-file").string(),
       {"VORLA_DEMO_SCREENS: cannot use " + (dir / "a-file").string()}},
      {"a screens folder that cannot be made",
       false,
       0,
       "/dev/null/screens",
       {"VORLA_DEMO_SCREENS: cannot use /dev/null/screens"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPTestServer server;
    server.setHandler(service(c.withToken, c.goodUploads));
    int status = 0;
    const std::string output = run("VORLA_DEMO_SCREENS='" + c.screens + "' timeout 170 " +
                                       std::string(VORLA_DEMO_PROGRAM) + " --server " + server.baseURL(),
                                   status);
    for (const std::string& text : c.said) EXPECT_NE(output.find(text), std::string::npos) << output;
    EXPECT_EQ(output.find("no result in time"), std::string::npos) << output;
    EXPECT_EQ(output.find("giving up"), std::string::npos) << output;
    EXPECT_NE(output.find("demo finished with failures"), std::string::npos) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
  }
}

// A person in front of a webcam (640 x 480, 30 frames a second) who blinks, looks left and right and
// smiles, through the real face detector: the check, the photo's upload and the matching complete.
TEST_F(DemoTest, ARealFaceOnAWebcamClipPassesTheLivenessCheckWithTheRealDetector) {
  if (!platform::DlibFaceDetector::isModelInstalled())
    GTEST_SKIP() << "dlib's landmark model is not installed";
  const auto portraits = testing::FacePortraits::astronaut();
  if (!portraits) GTEST_SKIP() << "the portrait from python3-skimage is not installed";
  const fs::path clip = dir / "face.avi";
  ASSERT_TRUE(testing::writeVideo(clip, testing::livenessClip(*portraits, 640, 480, 30), 30));

  HTTPTestServer server;
  server.setHandler(workingService());
  int status = 0;
  const std::string output =
      run("VORLA_DEMO_SCREENS='" + (dir / "screens").string() + "' timeout 300 " +
              std::string(VORLA_DEMO_PROGRAM) + " --server " + server.baseURL() + " --camera '" +
              clip.string() + "' --liveness blink,lookLeft,lookRight,smile",
          status);
  for (const char* said : {"Step 4/4  Smile", "Liveness check completed successfully",
                           "photo taken: 640 x 480", "liveness result accepted", "face matching: same person",
                           "liveness check done", "journey closed", "demo finished"}) {
    EXPECT_NE(output.find(said), std::string::npos) << said << "\n" << output;
  }
  EXPECT_EQ(output.find("failures"), std::string::npos) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  std::vector<std::string> paths;
  for (const RecordedRequest& request : server.requests()) paths.push_back(request.path());
  for (const char* endpoint : {"/api/LivenessCheck", "/api/ImageMatching"}) {
    EXPECT_EQ(std::count(paths.begin(), paths.end(), endpoint), 1) << endpoint;
  }
  // Two pages of the card, the liveness photo.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/UploadImage"), 3);
}

}  // namespace
}  // namespace vorla
