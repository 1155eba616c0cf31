#include "platform/net/http_client.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/dispatch/adaptive_spin.h"
#include "platform/net/http_url.h"

namespace vorla::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The longest the loop sleeps without a reason to wake; a wake-up call ends it early.
constexpr int kMaxPollMilliseconds = 1000;
// Open connections kept for later requests once a burst of them has ended (curl's default keeps
// four per transfer still running, so a burst's connections are closed as it drains).
constexpr long kMaxCachedConnections = 1000;
// Reset handles kept for reuse while transfers come and go, as many as connections are kept:
// setting up and freeing a handle costs as much as the rest of a short transfer on our side.
constexpr size_t kMaxIdleHandles = static_cast<size_t>(kMaxCachedConnections);
// Once the loop has had no transfer for this long, it keeps only a few handles (each holds a few
// kilobytes).
constexpr auto kQuietBeforeTrim = std::chrono::seconds(2);
constexpr size_t kIdleHandlesKeptWhenQuiet = 16;
// The loop watches for a new request or a reply this long before it blocks, while those came
// that soon of late: a reply on a fast link, or the next request of a caller that answered one.
constexpr auto kSpinLimit = std::chrono::microseconds(100);
constexpr size_t kMaxSpinningTransfers = 8;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isTokenCharacter(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return isTokenCharacter(static_cast<unsigned char>(c)); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

HTTPError errorForCurlCode(CURLcode code, const char* detail) {
  auto make = [&](HTTPErrorCode c, std::string text) {
    if (detail && *detail) text += std::string(" (") + detail + ")";
    return HTTPError::make(c, std::move(text));
  };
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return make(HTTPErrorCode::timedOut, "The request timed out.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return make(HTTPErrorCode::cannotFindHost, "A server with the specified hostname could not be found.");
    case CURLE_COULDNT_CONNECT:
      return make(HTTPErrorCode::cannotConnectToHost, "Could not connect to the server.");
    case CURLE_UNSUPPORTED_PROTOCOL:
      return make(HTTPErrorCode::unsupportedURL, "unsupported URL");
    case CURLE_URL_MALFORMAT:
      return make(HTTPErrorCode::badURL, "bad URL");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return make(HTTPErrorCode::serverCertificateUntrusted, "The certificate for this server is invalid.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return make(HTTPErrorCode::secureConnectionFailed,
                  "An SSL error has occurred and a secure connection to the server cannot be made.");
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return make(HTTPErrorCode::networkConnectionLost, "The network connection was lost.");
    case CURLE_WEIRD_SERVER_REPLY:
      return make(HTTPErrorCode::badServerResponse, "The server returned a bad response.");
    default:
      return make(HTTPErrorCode::unknown, curl_easy_strerror(code));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<std::string> HTTPResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

HTTPError HTTPError::make(HTTPErrorCode code, std::string description) {
  HTTPError error;
  error.code = static_cast<int>(code);
  error.description = std::move(description);
  return error;
}

std::string HTTPError::standardDescription() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" +
         (description.empty() ? std::string("(null)") : description) + "\"";
}

bool isValidHeaderName(std::string_view name) {
  return isToken(name);
}

bool isValidHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------

namespace {

struct Transfer {
  HTTPRequest request;
  HTTPClient::Completion completion;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::vector<uint8_t> received;
  HTTPHeaderList responseHeaders;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool replyTooLarge = false;

  Transfer(HTTPRequest r, HTTPClient::Completion c) : request(std::move(r)), completion(std::move(c)) {}
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  Clock::time_point deadline() const {
    return lastActivity + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, request.timeoutSeconds)));
  }
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t n = size * count;
  const size_t limit = transfer->request.maximumReplyBytes;
  if (limit != 0 && n > limit - std::min(limit, transfer->received.size())) {
    transfer->replyTooLarge = true;
    return 0;  // ends the transfer
  }
  transfer->received.insert(transfer->received.end(), data, data + n);
  transfer->lastActivity = Clock::now();
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t n = size * count;
  transfer->lastActivity = Clock::now();
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx reply): only the final reply's headers count.
    transfer->responseHeaders.clear();
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  transfer->responseHeaders.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(context);
  if (downloaded != transfer->lastDown || uploaded != transfer->lastUp) {
    transfer->lastDown = downloaded;
    transfer->lastUp = uploaded;
    transfer->lastActivity = Clock::now();
  }
  return 0;
}

// Checks what curl would otherwise send unchecked; returns why the request cannot go.
std::optional<HTTPError> validate(const HTTPRequest& request) {
  const auto url = URL::parse(request.url);
  if (!url) return HTTPError::make(HTTPErrorCode::badURL, "bad URL");
  if (!url->isHTTP()) return HTTPError::make(HTTPErrorCode::unsupportedURL, "unsupported URL");
  if (!isToken(request.method))
    return HTTPError::make(HTTPErrorCode::badURL, "The request method is not valid.");
  for (const auto& [name, value] : request.headers) {
    if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
      return HTTPError::make(HTTPErrorCode::invalidRequestHeader,
                             "A request header holds a character that cannot be sent.");
    }
  }
  return std::nullopt;
}

bool configure(Transfer& t) {
  CURL* easy = t.easy;
  const HTTPRequest& r = t.request;
  const auto timeoutMs = static_cast<long>(std::max(1.0, r.timeoutSeconds * 1000.0));
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };

  set(CURLOPT_URL, r.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  set(CURLOPT_ERRORBUFFER, t.errorBuffer);
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
  set(CURLOPT_PRIVATE, static_cast<void*>(&t));
  // An announced length over the limit ends the transfer before any of the body is read.
  if (r.maximumReplyBytes != 0)
    set(CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<uint64_t>(r.maximumReplyBytes, std::numeric_limits<curl_off_t>::max())));

  const bool sendsBody = r.method != "GET" && r.method != "HEAD";
  if (r.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    static const uint8_t kNothing = 0;
    const auto& body = r.body;
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    set(CURLOPT_POSTFIELDS, static_cast<const void*>(body && !body->empty() ? body->data() : &kNothing));
    if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  bool hasContentType = false;
  for (const auto& [name, value] : r.headers) {
    hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
    // curl drops a header written as "Name:"; "Name;" sends it with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(t.headerList, line.c_str());
    if (!next) return false;
    t.headerList = next;
  }
  // Only the caller's headers: no "Expect: 100-continue" pause, no form content type made up by curl.
  std::vector<const char*> suppressed = {"Expect:"};
  if (sendsBody && !hasContentType) suppressed.push_back("Content-Type:");
  for (const char* line : suppressed) {
    curl_slist* next = curl_slist_append(t.headerList, line);
    if (!next) return false;
    t.headerList = next;
  }
  set(CURLOPT_HTTPHEADER, t.headerList);
  return ok;
}

void runCompletion(Transfer& t, std::optional<std::vector<uint8_t>> body,
                   std::optional<HTTPResponse> response, std::optional<HTTPError> error) {
  if (!t.completion) return;
  try {
    t.completion(std::move(body), std::move(response), std::move(error));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorla: HTTP completion threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vorla: HTTP completion threw\n");
  }
}

}  // namespace

struct HTTPClient::Loop {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;
  // Set while the loop is blocked in curl_multi_poll (or about to be): only then does a new
  // request need a wake-up call.
  bool blocked = false;
  bool stopping = false;
  // A hint, read without the lock while spinning, that incoming holds transfers.
  std::atomic<bool> hasIncoming{false};
  AdaptiveSpin spin{kSpinLimit};
  std::atomic<size_t> inFlight{0};
  std::atomic<std::thread::id> threadId;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
  // Finished handles, reset and ready for the next transfer: no allocation and setup per request.
  std::vector<CURL*> idleHandles;
  // When the loop last had a transfer running.
  Clock::time_point lastBusy = Clock::now();
  // No transfer can time out before this; the transfers are looked at only once it has passed.
  Clock::time_point earliestDeadline = Clock::time_point::max();
  std::thread thread;

  Loop() {
    initialiseCurlOnce();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    thread = std::thread([this] { run(); });
    threadId = thread.get_id();
  }

  ~Loop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    for (auto& [easy, transfer] : active) curl_multi_remove_handle(multi, easy);
    active.clear();
    for (CURL* easy : idleHandles) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }

  void start(std::unique_ptr<Transfer> transfer) {
    if (auto error = validate(transfer->request)) {
      finishUnstarted(*transfer, std::move(*error));
      return;
    }
    if (idleHandles.empty()) {
      transfer->easy = curl_easy_init();
    } else {
      transfer->easy = idleHandles.back();
      idleHandles.pop_back();
    }
    if (!transfer->easy || !configure(*transfer) ||
        curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
      finishUnstarted(*transfer,
                      HTTPError::make(HTTPErrorCode::unknown, "The request could not be started."));
      return;
    }
    transfer->lastActivity = Clock::now();
    earliestDeadline = std::min(earliestDeadline, transfer->deadline());
    CURL* easy = transfer->easy;
    active.emplace(easy, std::move(transfer));
  }

  void finishUnstarted(Transfer& transfer, HTTPError error) {
    runCompletion(transfer, std::nullopt, std::nullopt, std::move(error));
    --inFlight;
  }

  void finish(CURL* easy, std::optional<HTTPError> error) {
    auto found = active.find(easy);
    if (found == active.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    active.erase(found);
    curl_multi_remove_handle(multi, easy);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::optional<HTTPResponse> response;
    std::optional<std::vector<uint8_t>> body;
    if (status > 0) {
      response.emplace();
      response->statusCode = static_cast<int>(status);
      response->headers = std::move(transfer->responseHeaders);
      response->url = transfer->request.url;
      body = std::move(transfer->received);
    }
    runCompletion(*transfer, std::move(body), std::move(response), std::move(error));
    if (idleHandles.size() < kMaxIdleHandles) {
      curl_easy_reset(easy);
      idleHandles.push_back(easy);
      transfer->easy = nullptr;
    }
    transfer.reset();
    --inFlight;
  }

  void run() {
    pthread_setname_np(pthread_self(), "vorla-network");  // for debuggers and profilers
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> arrived;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        arrived.swap(incoming);
        hasIncoming.store(false, std::memory_order_relaxed);
      }
      for (auto& transfer : arrived) start(std::move(transfer));

      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        std::optional<HTTPError> error;
        if (code != CURLE_OK) {
          auto* transfer = active.count(easy) ? active[easy].get() : nullptr;
          if (code == CURLE_FILESIZE_EXCEEDED || (transfer && transfer->replyTooLarge)) {
            if (transfer) transfer->received = {};
            error = HTTPError::make(HTTPErrorCode::dataLengthExceedsMaximum,
                                    "The response body is larger than the request allows.");
          } else {
            error = errorForCurlCode(code, transfer ? transfer->errorBuffer : nullptr);
          }
        }
        finish(easy, std::move(error));
      }

      // Idle timeouts: a transfer on which nothing moved for its timeout fails. Activity only
      // moves deadlines later, so until the earliest one known has passed there is nothing to check.
      const auto now = Clock::now();
      if (now >= earliestDeadline) {
        earliestDeadline = Clock::time_point::max();
        std::vector<CURL*> expired;
        for (const auto& [easy, transfer] : active) {
          const auto deadline = transfer->deadline();
          if (deadline <= now) {
            expired.push_back(easy);
          } else {
            earliestDeadline = std::min(earliestDeadline, deadline);
          }
        }
        for (CURL* easy : expired)
          finish(easy, HTTPError::make(HTTPErrorCode::timedOut, "The request timed out."));
        if (!expired.empty()) continue;
      }

      if (!active.empty()) {
        lastBusy = now;
      } else if (idleHandles.size() > kIdleHandlesKeptWhenQuiet && now - lastBusy >= kQuietBeforeTrim) {
        for (size_t i = kIdleHandlesKeptWhenQuiet; i < idleHandles.size(); ++i)
          curl_easy_cleanup(idleHandles[i]);
        idleHandles.resize(kIdleHandlesKeptWhenQuiet);
      }

      const auto nextDeadline = std::min(earliestDeadline, now + std::chrono::milliseconds(kMaxPollMilliseconds));
      const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(nextDeadline - now).count();
      waitForWork(static_cast<int>(std::clamp<long long>(waitMs, 0, kMaxPollMilliseconds)));
    }
  }

  // Returns once a request came, a socket is ready, curl has a timer due, or the timeout passed.
  void waitForWork(int timeoutMs) {
    const auto began = Clock::now();
    const auto spinFor = spin.budget();
    long curlTimeoutMs = -1;
    curl_multi_timeout(multi, &curlTimeoutMs);
    // Each look polls every transfer's socket: with many in flight, replies keep the loop busy
    // and blocking serves as well.
    if (spinFor > std::chrono::nanoseconds::zero() && timeoutMs > 0 && curlTimeoutMs != 0 &&
        active.size() <= kMaxSpinningTransfers) {
      const auto spinUntil = began + spinFor;
      do {
        if (hasIncoming.load(std::memory_order_acquire)) return spin.record(Clock::now() - began);
        int events = 0;
        if (curl_multi_poll(multi, nullptr, 0, 0, &events) != CURLM_OK || events > 0)
          return spin.record(Clock::now() - began);
        spinPause();
      } while (Clock::now() < spinUntil);
    }
    {
      std::lock_guard lock(mutex);
      if (!incoming.empty() || stopping) return spin.record(Clock::now() - began);
      blocked = true;
    }
    curl_multi_poll(multi, nullptr, 0, timeoutMs, nullptr);
    {
      std::lock_guard lock(mutex);
      blocked = false;
    }
    spin.record(Clock::now() - began);
  }
};

HTTPClient& HTTPClient::shared() {
  // Never destroyed: completions may still run while the process exits.
  static HTTPClient* client = new HTTPClient();
  return *client;
}

HTTPClient::HTTPClient() : loop_(std::make_unique<Loop>()) {}

HTTPClient::~HTTPClient() = default;

void HTTPClient::send(HTTPRequest request, Completion completion) {
  auto transfer = std::make_unique<Transfer>(std::move(request), std::move(completion));
  ++loop_->inFlight;
  bool wake = false;
  {
    std::lock_guard lock(loop_->mutex);
    // A queue that already held transfers has its wake-up on the way: a burst of requests costs
    // the network thread one wake-up and one pass, not one each. A loop that is not blocked
    // (busy, or spinning for this very request) finds the transfer without one.
    wake = loop_->incoming.empty() && loop_->blocked;
    loop_->incoming.push_back(std::move(transfer));
    loop_->hasIncoming.store(true, std::memory_order_release);
  }
  if (wake) curl_multi_wakeup(loop_->multi);
}

size_t HTTPClient::transfersInFlight() const {
  return loop_->inFlight.load();
}

std::thread::id HTTPClient::networkThreadId() const {
  return loop_->threadId.load();
}

}  // namespace vorla::platform
