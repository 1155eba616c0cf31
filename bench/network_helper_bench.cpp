// A JSON request through NetworkHelper against a bare libcurl request, both on the loopback test
// server; and 100 uploads in flight, counting the process's threads while they run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/console/console.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/net/http_client.h"
#include "records/journey_responses.h"
#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_multipart_api_client.h"
#include "tests/support/http_test_server.h"

namespace {

using vorla::NetworkHelper;
using vorla::Vorla;
using vorla::VorlaAPI;
using vorla::testing::HTTPTestServer;
using vorla::testing::ScriptedResponse;

constexpr const char* kReply = R"({"status":"closed"})";

// The server runs in a child process, so the thread count below is the library's alone.
const std::string& serverBase() {
  static const std::string base = [] {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t parent = getpid();
    if (fork() == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(0);
      HTTPTestServer server;
      server.setDefaultResponse(ScriptedResponse::json(200, kReply));
      const uint16_t port = server.port();
      if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
      for (;;) pause();
    }
    uint16_t port = 0;
    if (read(fds[0], &port, sizeof port) != sizeof port) std::abort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    Vorla::shared().setServerURLString(url);
    Vorla::shared().setServerKey("bench-key");
    Vorla::shared().setJourneySession(std::string("bench-token"));
    // The log lines are still formatted; only the terminal is spared.
    vorla::platform::Console::setSink([](std::string_view) {});
    return url;
  }();
  return base;
}

size_t processThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  return 0;
}

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// The same request as NetworkHelper sends: POST, JSON body, the catalogue's headers, a reused connection.
void BM_BareCurlRequest(benchmark::State& state) {
  const std::string url = serverBase() + "api/CloseJourney";
  const std::string body = "{\n  \"customerId\": \"C\",\n  \"featureCount\": 0,\n  \"journeyGuid\": \"G\"\n}";
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-type: application/json; charset=UTF-8");
  headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("request failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_BareCurlRequest)->UseRealTime();

// Sent, replied, logged, decoded on the network thread and delivered on the main queue.
void BM_NetworkHelperRequest(benchmark::State& state) {
  serverBase();
  auto& main = vorla::platform::DispatchQueue::main();
  const VorlaAPI endpoint = VorlaAPI::closeJourney{"C", "G", 0};
  for (auto _ : state) {
    bool done = false;
    NetworkHelper().request<vorla::CloseJourneyResponse>(
        endpoint, [&](auto reply, auto, auto) { done = reply.has_value(); }, [&](auto) { done = true; });
    main.runUntil([&] { return done; }, 10.0);
  }
}
BENCHMARK(BM_NetworkHelperRequest)->UseRealTime();

// 100 uploads of 64 kB in flight at once; threads_during is the most the process ran while they did.
void BM_HundredUploadsInFlight(benchmark::State& state) {
  serverBase();
  auto& main = vorla::platform::DispatchQueue::main();
  const std::vector<uint8_t> file(64 * 1024, 0x5A);
  const size_t threadsBefore = processThreads();
  size_t mostThreads = 0;
  for (auto _ : state) {
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
      vorla::VorlaMultipartAPIClient().uploadKYCFile(
          file, [&](std::string) { ++answered; }, [&] { ++answered; });
    }
    mostThreads = std::max(mostThreads, processThreads());
    main.runUntil(
        [&] {
          mostThreads = std::max(mostThreads, processThreads());
          return answered == 100;
        },
        30.0);
  }
  state.counters["threads_before"] = static_cast<double>(threadsBefore);
  state.counters["threads_during"] = static_cast<double>(mostThreads);
}
BENCHMARK(BM_HundredUploadsInFlight)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
