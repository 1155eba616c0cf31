// A JSON request through NetworkHelper against a bare libcurl request, both on the loopback test
// server; a thousand requests in flight through each; and 100 uploads in flight, counting the
// process's threads while they run. Compare the pairs from the same run: requests of the bare
// loop and of NetworkHelper take turns on the one server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

double processCPUSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Requests back to back, then 200 ms with nothing to do while the main queue runs: the threads
// that spun for the replies must block. idle_cpu_percent is the process's CPU use in the
// quiet spell (the server runs in another process).
void BM_IdleAfterRequests(benchmark::State& state) {
  serverBase();
  auto& main = vorla::platform::DispatchQueue::main();
  const VorlaAPI endpoint = VorlaAPI::closeJourney{"C", "G", 0};
  double idleCPU = 0, idleReal = 0;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      bool done = false;
      NetworkHelper().request<vorla::CloseJourneyResponse>(
          endpoint, [&](auto, auto, auto) { done = true; }, [&](auto) { done = true; });
      main.runUntil([&] { return done; }, 10.0);
    }
    const double cpuBefore = processCPUSeconds();
    const auto before = std::chrono::steady_clock::now();
    main.asyncAfter(0.2, [&main] { main.stop(); });
    main.run();
    idleCPU += processCPUSeconds() - cpuBefore;
    idleReal += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  }
  state.counters["idle_cpu_percent"] = 100.0 * idleCPU / std::max(idleReal, 1e-9);
}
BENCHMARK(BM_IdleAfterRequests)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kInFlight = 1000;

// kInFlight of the same requests at once on one curl multi handle, on one thread: the most a
// loader on libcurl can do here.
void BM_BareCurlMultiInFlight(benchmark::State& state) {
  const std::string url = serverBase() + "api/CloseJourney";
  const std::string body = "{\n  \"customerId\": \"C\",\n  \"featureCount\": 0,\n  \"journeyGuid\": \"G\"\n}";
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-type: application/json; charset=UTF-8");
  headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
  headers = curl_slist_append(headers, "Expect:");
  CURLM* multi = curl_multi_init();
  // Connections stay for the next round, as a long-lived loader's would.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(kInFlight));
  std::vector<CURL*> handles(kInFlight);
  for (CURL*& easy : handles) {
    easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  }
  // One untimed round first: both sides start with their connections open.
  auto round = [&] {
    for (CURL* easy : handles) curl_multi_add_handle(multi, easy);
    int running = kInFlight, done = 0;
    while (done < kInFlight) {
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        if (message->data.result != CURLE_OK) state.SkipWithError("request failed");
        curl_multi_remove_handle(multi, message->easy_handle);
        ++done;
      }
      if (done < kInFlight) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  };
  round();
  for (auto _ : state) round();
  state.SetItemsProcessed(state.iterations() * kInFlight);
  for (CURL* easy : handles) curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  curl_slist_free_all(headers);
}
BENCHMARK(BM_BareCurlMultiInFlight)->UseRealTime()->Unit(benchmark::kMillisecond);

// kInFlight requests through NetworkHelper at once, each delivered on the main queue.
void BM_NetworkHelperInFlight(benchmark::State& state) {
  serverBase();
  auto& main = vorla::platform::DispatchQueue::main();
  const VorlaAPI endpoint = VorlaAPI::closeJourney{"C", "G", 0};
  auto round = [&] {
    int answered = 0;
    for (int i = 0; i < kInFlight; ++i) {
      NetworkHelper().request<vorla::CloseJourneyResponse>(
          endpoint, [&](auto, auto, auto) { ++answered; }, [&](auto) { ++answered; });
    }
    main.runUntil([&] { return answered == kInFlight; }, 60.0);
  };
  round();
  for (auto _ : state) round();
  state.SetItemsProcessed(state.iterations() * kInFlight);
}
BENCHMARK(BM_NetworkHelperInFlight)->UseRealTime()->Unit(benchmark::kMillisecond);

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
