#include "service/exchange_log.h"

#include <gtest/gtest.h>

namespace vorla::exchange_log {
namespace {

using nlohmann::json;

std::vector<uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(ExchangeLogTest, DictionaryFormOfValues) {
  struct Case {
    const char* name;
    json value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty dictionary", json::object(), "[:]"},
      {"empty list", json::array(), "[]"},
      {"scalars", json{{"a", 1}, {"b", true}, {"c", "x"}, {"d", nullptr}},
       R"(["a": 1, "b": true, "c": "x", "d": nil])"},
      {"nested", json{{"Device", {{"os", "iOS"}}}, {"list", {1, 2}}},
       R"(["Device": ["os": "iOS"], "list": [1, 2]])"},
      {"escapes", json{{"q", "a\"b\\c\nd\te\r'\x01"}}, R"(["q": "a\"b\\c\nd\te\r\'\u{1}"])"},
      {"secret keys masked", json{{"SubscriptionKey", "k"}, {"token", "t"}, {"other", "o"}},
       R"(["SubscriptionKey": "***", "other": "o", "token": "***"])"},
      {"empty secret stays empty", json{{"SubscriptionKey", ""}}, R"(["SubscriptionKey": ""])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(c.value), c.text);
  }
}

TEST(ExchangeLogTest, HeadersAreMaskedByName) {
  EXPECT_EQ(describeHeaders({{"Content-type", "application/json"},
                             {"Authorization", "Bearer abc"},
                             {"API-Key", "k"},
                             {"SubscriptionKey", "k"},
                             {"Transaction", "Screening"}}),
            R"(["Content-type": "application/json", "Authorization": "Bearer ***", "API-Key": "***", )"
            R"("SubscriptionKey": "***", "Transaction": "Screening"])");
  EXPECT_EQ(describeHeaders({{"Authorization", "Bearer "}, {"API-Key", ""}}),
            R"(["Authorization": "Bearer ", "API-Key": ""])");
  EXPECT_EQ(describeHeaders({{"authorization", "Basic abc"}}), R"(["authorization": "***"])");
  EXPECT_EQ(describeHeaders({}), "[:]");
}

TEST(ExchangeLogTest, URLQuerySecretsAreMasked) {
  EXPECT_EQ(maskedURL("https://h/api/CreateNewJourney?subscriptionKey=abc&journeyType=1"),
            "https://h/api/CreateNewJourney?subscriptionKey=***&journeyType=1");
  EXPECT_EQ(maskedURL("https://h/api/IsSubscribed?SubscriptionKey=abc"),
            "https://h/api/IsSubscribed?SubscriptionKey=***");
  EXPECT_EQ(maskedURL("https://h/api/IsSubscribed?SubscriptionKey="),
            "https://h/api/IsSubscribed?SubscriptionKey=");
  EXPECT_EQ(maskedURL("https://h/api/Screening?customerId=c&referenceKey=r"),
            "https://h/api/Screening?customerId=c&referenceKey=r");
  EXPECT_EQ(maskedURL("https://h/api/GetKYC"), "https://h/api/GetKYC");
}

TEST(ExchangeLogTest, BodyTextMasksTokensAndReplacesBadBytes) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"token string", R"({"token":"abc","journeyGuid":"g"})", R"({"token":"***","journeyGuid":"g"})"},
      {"spaced and pretty", "{\n  \"token\" : \"a\\\"b\"\n}", "{\n  \"token\" : \"***\"\n}"},
      {"number and null", R"({"Token":123,"token":null})", R"({"Token":***,"token":null})"},
      {"empty token kept", R"({"token":"","x":"token"})", R"({"token":"","x":"token"})"},
      {"the word as a value is not a key", R"({"kind":"token"})", R"({"kind":"token"})"},
      {"not JSON", "token: abc", "token: abc"},
      {"ill-formed UTF-8", "a\xFF\xC3(b\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(maskedBodyText(bytes(c.body)), c.text);
  }
}

TEST(ExchangeLogTest, Utf8LossyKeepsWellFormedText) {
  EXPECT_EQ(utf8Lossy(std::string_view("h\xC3\xA9 \xF0\x9F\x98\x80")), "h\xC3\xA9 \xF0\x9F\x98\x80");
  // Surrogates and overlong forms are ill-formed.
  EXPECT_EQ(utf8Lossy(std::string_view("\xED\xA0\x80")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8Lossy(std::string_view("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vorla::exchange_log
