/*
 * Builds and sends multipart uploads of an image or a form file to the service's UploadImage
 * address, and routes each reply back to the caller. send reads the service state and journey
 * generation into a shared Upload record. It builds the body with multipartBody and fileName, then
 * hands the request to HostGate, which caps uploads running at once per loader and host and queues
 * the rest in order. Each reply goes through handleReply, which logs when asked, decodes the
 * service's identifier and calls succeed or fail. Those move to the main thread and drop the
 * result when the host has opened another journey since the upload began. The gate slot is given
 * back only after handleReply returns, which starts the next waiting upload.
 */
#include "service/vorla_multipart_api_client.h"

#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/console/console.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/net/http_client.h"
#include "platform/net/http_url.h"
#include "platform/uuid/uuid.h"
#include "records/document_records.h"
#include "records/json_codec.h"
#include "service/exchange_log.h"
#include "service/jpeg_compression.h"
#include "service/vorla.h"
#include "service/vorla_api.h"
#include "service/vorla_utilities.h"

namespace vorla {
namespace {

using platform::Console;

constexpr std::string_view kCRLF = "\r\n";

// Any 2xx status counts as success; any other status, e.g. 304, makes handleReply fail the upload
// even when a body came.
bool isSuccessStatus(int status) {
  return status >= 200 && status <= 299;
}

// A file name goes inside a quoted header parameter; a quote, backslash or line break there would
// end it early, so those few bytes are percent-escaped as browsers do.
std::string quotedParameterSafe(std::string_view text) {
  // Copies byte by byte, so other bytes pass unchanged, including non-ASCII ones and '%' itself;
  // e.g. a"b.jpg becomes a%22b.jpg.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "%22";
        break;
      case '\\':
        out += "%5C";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case '\0':
        out += "%00";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Only decides whether a failed status is logged in full; accept checks the whole body without
// throwing, so an empty or truncated body reads as not JSON.
bool readsAsJSON(const std::vector<uint8_t>& body) {
  return nlohmann::json::accept(body.begin(), body.end());
}

// What the reply handling of one upload needs.
struct Upload {
  // Set in send for file uploads when logging is on; every print in handleReply depends on it.
  bool logged = false;
  // Empty when no address could be built; send then fails the upload before any request is made.
  std::string address;
  // The headers as printed in the log, without the boundary; the request carries its own list.
  platform::HTTPHeaderList headerTable;
  VorlaMultipartAPIClient::Completion completion;
  VorlaMultipartAPIClient::Failure failure;
  // The journey the upload was sent in: once the host opened another, nobody hears of it.
  uint64_t journey = 0;
};

// Takes the record by value so the caller's pointer moves in. The journey check runs on the main
// thread at delivery time, so a journey opened between the reply and delivery still silences the
// callback.
void fail(std::shared_ptr<Upload> upload) {
  platform::DispatchQueue::main().async([upload = std::move(upload)]() mutable {
    if (upload->failure && Vorla::shared().isCurrentJourney(upload->journey)) upload->failure();
    // Drops this closure's reference on the main thread, before the closure itself is destroyed.
    upload.reset();
  });
}

// Same path as fail; the identifier is moved into the closure and is "" when the reply carried
// none.
void succeed(std::shared_ptr<Upload> upload, std::string imageId) {
  platform::DispatchQueue::main().async([upload = std::move(upload), imageId = std::move(imageId)]() mutable {
    if (upload->completion && Vorla::shared().isCurrentJourney(upload->journey)) upload->completion(imageId);
    upload.reset();
  });
}

// Uploads to one host run at most kMaximumUploadsPerHost at a time, the rest start in the order
// they were asked for as earlier ones end: a form with thousands of file fields must not open
// thousands of sockets at once.
class HostGate {
 public:
  // Created on the first call through static initialisation and never deleted, so it stays usable
  // for the life of the process.
  static HostGate& shared() {
    static HostGate* gate = new HostGate();
    return *gate;
  }

  // Runs `start` now, or once an earlier upload on that loader to that host has ended.
  void enter(const platform::HTTPClient* client, const std::string& host, std::function<void()> start) {
    {
      // Keyed by loader pointer plus host and port, so two loaders, or two ports of one host, get
      // separate limits; e.g. with 6 running, a seventh call only queues its start.
      std::lock_guard lock(mutex_);
      Host& entry = hosts_[{client, host}];
      if (entry.running >= VorlaMultipartAPIClient::kMaximumUploadsPerHost) {
        entry.waiting.push_back(std::move(start));
        return;
      }
      ++entry.running;
    }
    // Runs after the lock is released, so start can send a request, and a reply that calls leave
    // at once takes the lock without deadlock.
    start();
  }

  // An upload ended: its place goes to the first one waiting.
  void leave(const platform::HTTPClient* client, const std::string& host) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      const auto found = hosts_.find({client, host});
      if (found == hosts_.end()) return;
      Host& entry = found->second;
      // With nobody waiting the slot is freed, and the entry is erased at zero, so the map only
      // holds hosts with uploads in flight.
      if (entry.waiting.empty()) {
        if (--entry.running == 0) hosts_.erase(found);
        return;
      }
      // With a waiter, running stays unchanged because the ending upload's slot passes straight to
      // the next one; e.g. six running and one waiting stays at six running.
      next = std::move(entry.waiting.front());
      entry.waiting.pop_front();
    }
    // Started outside the lock, on whatever thread delivered the ending upload's reply.
    next();
  }

 private:
  struct Host {
    size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };
  std::mutex mutex_;
  std::map<std::pair<const platform::HTTPClient*, std::string>, Host> hosts_;
};

// Checks in a fixed order. A status outside 2xx fails first, even with a body. Then a transport
// error or a missing body fails. Then a body that does not decode as UploadImageResponse fails.
// Only after all three does the identifier go to succeed.
void handleReply(std::shared_ptr<Upload> upload, std::optional<std::vector<uint8_t>> body,
                 std::optional<platform::HTTPResponse> response, std::optional<platform::HTTPError> error) {
  // Formatted the way the log prints it; used only in the failed-status log.
  const std::string errorText = error ? "Optional(" + error->standardDescription() + ")" : "nil";
  if (response) {
    if (upload->logged) {
      Console::print(exchange_log::kRule);
      Console::print("statusCode -----> " + std::to_string(response->statusCode));
    }
    if (!isSuccessStatus(response->statusCode)) {
      // A failed status is printed in full only when the body is absent or not JSON; with a JSON
      // body only the rule and status line appear.
      if (upload->logged && !(body && readsAsJSON(*body))) {
        Console::print("URL -----> " + upload->address);
        Console::print("header -----> " + exchange_log::describeHeaders(upload->headerTable));
        Console::print("Error -----> " + errorText);
        Console::print(exchange_log::kRule);
      }
      fail(std::move(upload));
      return;
    }
  }
  // Also reached when no response came at all; a 2xx status together with a transport error still
  // fails.
  if (error || !body) {
    fail(std::move(upload));
    return;
  }
  if (upload->logged) {
    Console::print("URL -----> " + upload->address);
    Console::print("header -----> " + exchange_log::describeHeaders(upload->headerTable));
    // The body goes through exchange_log with the secret values taken from it, not straight to the
    // console like the other lines.
    exchange_log::print("Data -----> " + exchange_log::loggedBodyText(*body),
                        exchange_log::secretValues(*body));
    Console::print("Error -----> nil");
    Console::print(exchange_log::kRule);
  }
  std::optional<UploadImageResponse> reply;
  // A decoding exception becomes an empty result, so it fails the upload instead of leaving the
  // loader's reply callback.
  try {
    reply = decodeJSON<UploadImageResponse>(
        std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  } catch (const std::exception&) {
    reply.reset();
  }
  if (!reply) {
    fail(std::move(upload));
    return;
  }
  succeed(std::move(upload), reply->imageId.value_or(""));
}

}  // namespace

// Joins text headers, the raw content and a closing line. With boundary B the body is CRLF --B
// CRLF, the SubscriptionKey part, CRLF --B CRLF, the Image part headers, the content bytes, then
// CRLF --B-- CRLF. It starts with CRLF before the first boundary line.
std::vector<uint8_t> VorlaMultipartAPIClient::multipartBody(std::string_view boundary,
                                                            std::string_view subscriptionKey,
                                                            std::string_view fileName,
                                                            const std::vector<uint8_t>& content) {
  std::string head;
  head.append(kCRLF).append("--").append(boundary).append(kCRLF);
  head.append("Content-Disposition: form-data; name=\"SubscriptionKey\"").append(kCRLF).append(kCRLF);
  head.append(subscriptionKey);
  head.append(kCRLF).append("--").append(boundary).append(kCRLF);
  // Only the file name is escaped; the key and boundary are inserted as given.
  head.append("Content-Disposition: form-data; name=\"Image\"; filename=\"")
      .append(quotedParameterSafe(fileName))
      .append("\"")
      .append(kCRLF);
  head.append("Content-Type: image/jpeg").append(kCRLF).append(kCRLF);
  std::string tail;
  tail.append(kCRLF).append("--").append(boundary).append("--").append(kCRLF);

  std::vector<uint8_t> body;
  // Reserves the exact final size, so the three inserts never reallocate.
  body.reserve(head.size() + content.size() + tail.size());
  body.insert(body.end(), head.begin(), head.end());
  body.insert(body.end(), content.begin(), content.end());
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}

std::string VorlaMultipartAPIClient::fileName(std::string_view applicationIdentifier,
                                              std::string_view vendorIdentifier,
                                              std::chrono::system_clock::time_point when) {
  // Converted with gmtime_r, so the name does not depend on the device's time zone; a four-digit
  // year gives 25 characters, within the 32-byte buffer.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return "iOS-" + std::string(applicationIdentifier) + "-" + std::string(vendorIdentifier) + "-" + date +
         ".jpg";
}

void VorlaMultipartAPIClient::upload(const platform::Image& image, Completion completion,
                                     Failure failure) const {
  // Passes empty file bytes; send replaces them with the JPEG.
  send(image, {}, std::move(completion), std::move(failure));
}

void VorlaMultipartAPIClient::uploadKYCFile(std::vector<uint8_t> data, Completion completion,
                                            Failure failure) const {
  // No image, so send uploads the bytes unchanged and logs the exchange when logging is on.
  send(std::nullopt, std::move(data), std::move(completion), std::move(failure));
}

void VorlaMultipartAPIClient::send(std::optional<platform::Image> image, std::vector<uint8_t> fileBytes,
                                   Completion completion, Failure failure) const {
  // Read once, so the address, the headers and the body key all come from the same snapshot even
  // if settings change while the upload runs.
  const VorlaServiceState state = Vorla::shared().serviceState();
  auto upload = std::make_shared<Upload>();
  // The journey generation at call time; succeed and fail compare it with the current one before
  // calling back.
  upload->journey = Vorla::shared().journeyGeneration();
  // The exchange is printed only when the host asked for logging; image uploads never print theirs.
  const bool logging = Vorla::shared().needsLogging();
  upload->logged = logging && !image.has_value();
  upload->completion = std::move(completion);
  upload->failure = std::move(failure);
  // Built like every JSON request's address, so uploads go where the JSON requests go.
  upload->address = VorlaAPI::address(state.serverURLString, "UploadImage").value_or("");

  // Depends on logging alone, so image uploads print this line and the masked key line below as
  // well.
  if (logging) Console::print("URL = " + upload->address + "\n");
  upload->headerTable = {{"Content-type", "multipart/form-data"},
                         {"SubscriptionKey", state.serverKey},
                         {"Authorization", "Bearer " + state.journeySession.value_or("")}};
  // A fresh UUID for each upload, used both in the Content-Type header and in the body.
  const std::string boundary = platform::makeUUID();
  if (upload->logged) {
    Console::print("\n\ncomplete Url :--------------  " + upload->address +
                   "  \n\n-------------: complete Url");
  }
  const auto url = platform::URL::parse(upload->address);
  // An empty or unparsable address fails through the main thread like any other failure, without
  // entering the gate.
  if (!url) {
    fail(std::move(upload));
    return;
  }
  if (upload->logged) {
    Console::print("\n\nHeaders :--------------  " + exchange_log::describeHeaders(upload->headerTable) +
                   " \n\n --------------: Headers");
  }

  platform::HTTPRequest request;
  request.url = upload->address;
  request.method = "POST";
  request.timeoutSeconds = options_.timeoutSeconds;
  request.maximumReplyBytes = options_.maximumReplyBytes;
  // The boundary-bearing content type replaces the table's "Content-type" (names match without case).
  request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                     {"SubscriptionKey", state.serverKey},
                     {"Authorization", "Bearer " + state.journeySession.value_or("")}};

  if (logging) {
    // The key itself is never printed: a non-empty key shows as the mask, an empty one as "".
    Console::print("\"SubscriptionKey\": \"" + std::string(state.serverKey.empty() ? "" : exchange_log::kMask) +
                   "\",");
  }
  // Compression replaces the empty vector that upload passed in, within 1024 kB plus 20 %.
  if (image) fileBytes = compressedJPEGData(*image, kImageLimitKilobytes, kImageLimitTolerance);
  // A file upload with empty bytes is still sent, as an empty Image part.
  if (fileBytes.empty() && image) {
    // An image that yields no JPEG is not worth a request.
    fail(std::move(upload));
    return;
  }
  // Built at send time from the application identifier and the vendor identifier, which is "" when
  // the device gives none.
  const std::string name = fileName(platform::Device::applicationIdentifier(),
                                    vendorIdentifier().value_or(""), std::chrono::system_clock::now());
  request.body = multipartBody(boundary, state.serverKey, name, fileBytes);

  platform::HTTPClient& client = options_.client ? *options_.client : platform::HTTPClient::shared();
  // The gate key; the same host on another port is counted separately.
  std::string host = url->host() + ":" + url->port();
  // start may run now or later from leave; it holds the loader by reference and takes the request
  // and the record by move.
  auto start = [&client, host, request = std::move(request), upload = std::move(upload)]() mutable {
    client.send(std::move(request),
                [&client, host, upload = std::move(upload)](auto body, auto response, auto error) mutable {
                  handleReply(std::move(upload), std::move(body), std::move(response), std::move(error));
                  // Runs after handleReply has queued the callback for the main thread; it frees
                  // the slot or starts the next waiting upload.
                  HostGate::shared().leave(&client, host);
                });
  };
  HostGate::shared().enter(&client, host, std::move(start));
}

}  // namespace vorla
