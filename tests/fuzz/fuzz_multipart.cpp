// The upload body: whatever the file name, its header line stays one line with one quoted value,
// and the parts arrive in order, byte for byte.
#include <cstdlib>

#include "service/vorla_multipart_api_client.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  fuzz::Input input(data, size);
  const std::string key = input.text();
  const std::string fileName = input.text();
  const std::vector<uint8_t> content(input.rest().begin(), input.rest().end());
  const std::string boundary = "8B3F0A2C-5D1E-4F6A-9B7C-0D1E2F3A4B5C";
  const std::vector<uint8_t> body = VorlaMultipartAPIClient::multipartBody(boundary, key, fileName, content);
  const std::string text(body.begin(), body.end());

  const std::string head = "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"SubscriptionKey\"\r\n\r\n" +
                           key + "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"Image\"; filename=\"";
  if (!text.starts_with(head)) std::abort();
  const size_t valueStart = head.size();
  const size_t quote = text.find('"', valueStart);
  if (quote == std::string::npos || text.compare(quote, 3, "\"\r\n") != 0) std::abort();
  const std::string_view value = std::string_view(text).substr(valueStart, quote - valueStart);
  if (value.find_first_of(std::string_view("\r\n\\\0", 4)) != std::string_view::npos) std::abort();
  // The content sits between its header and the closing boundary, unchanged.
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  if (!text.ends_with(tail)) std::abort();
  if (text.compare(text.size() - tail.size() - content.size(), content.size(),
                   std::string(content.begin(), content.end())) != 0) {
    std::abort();
  }
  return 0;
}
