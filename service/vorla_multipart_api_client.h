// Internal header: not installed; hosts never include it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image.h"

namespace vorla::platform {
class HTTPClient;
}

namespace vorla {

// Uploads one image, or the bytes of one customer-form field, as a multipart form to "UploadImage"
// and hands the service's image identifier to the caller on the main thread. Keeps no state. When
// the host opens another journey before the reply, neither callback runs: the upload was the old
// journey's.
//
//   VorlaMultipartAPIClient().upload(
//       photo, [](std::string imageId) { ... },   // main thread; "" when the reply had none
//       [] { ... });                              // main thread; the upload failed
class VorlaMultipartAPIClient {
 public:
  using Completion = std::function<void(std::string imageId)>;
  // Learns of a failed upload: no address, an image that yields no JPEG, a transport failure,
  // a status outside 200 to 299 or a reply that does not decode.
  using Failure = std::function<void()>;

  static constexpr double kUploadTimeoutSeconds = 60.0;
  // Images are sent as JPEG below 1024 kB plus 20 %.
  static constexpr int64_t kImageLimitKilobytes = 1024;
  static constexpr double kImageLimitTolerance = 0.2;

  // Uploads to one host that run at once (the platform loader's connection limit per host); the
  // rest wait, in order, for one of them to end.
  static constexpr size_t kMaximumUploadsPerHost = 6;

  // A reply body larger than this fails the upload.
  static constexpr size_t kMaximumReplyBytes = 32 * 1024 * 1024;

  struct Options {
    platform::HTTPClient* client = nullptr;  // null for the shared loader
    double timeoutSeconds = kUploadTimeoutSeconds;
    size_t maximumReplyBytes = kMaximumReplyBytes;
  };

  VorlaMultipartAPIClient() = default;
  explicit VorlaMultipartAPIClient(Options options) : options_(options) {}

  // Uploads the image as JPEG; an image that yields no JPEG is not sent.
  void upload(const platform::Image& image, Completion completion, Failure failure = nullptr) const;
  // Uploads the bytes unchanged, with a log of the exchange.
  void uploadKYCFile(std::vector<uint8_t> data, Completion completion, Failure failure = nullptr) const;

  // The upload body, byte for byte: the "SubscriptionKey" part, then the "Image" part.
  static std::vector<uint8_t> multipartBody(std::string_view boundary, std::string_view subscriptionKey,
                                            std::string_view fileName, const std::vector<uint8_t>& content);
  // "iOS-<application>-<vendor identifier>-<yyyy-MM-dd HH:mm:ss> +0000.jpg", in universal time.
  static std::string fileName(std::string_view applicationIdentifier, std::string_view vendorIdentifier,
                              std::chrono::system_clock::time_point when);

 private:
  // The image is compressed when given; otherwise the file bytes go as they are, with the exchange logged.
  void send(std::optional<platform::Image> image, std::vector<uint8_t> fileBytes, Completion completion,
            Failure failure) const;

  Options options_;
};

}  // namespace vorla
