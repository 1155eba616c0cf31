/*
 * Checks the helpers that turn an exchange's parts into log text with secrets hidden. describe
 * prints a JSON value as a dictionary literal, describeHeaders and maskedURL mask values by name,
 * and maskedBodyText masks secret values in raw body bytes while keeping the rest byte for byte.
 * secretValues gathers the texts inside masked values so maskedWith can hide their copies
 * elsewhere, loggedBodyText cuts long bodies, and utf8Lossy replaces ill-formed bytes.
 */
#include "service/exchange_log.h"

#include <gtest/gtest.h>

namespace vorla::exchange_log {
namespace {

using nlohmann::json;

// The body helpers take bytes, so each text is copied over byte for byte.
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

// A Bearer value keeps its scheme word and has the rest masked, whereas "Basic abc" under a
// lower-case name is masked whole. Empty values are kept, and headers stay in their given order.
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
  // The key name matches in any letter case, while other parameters, an empty value and a URL
  // without a query are left alone.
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

TEST(ExchangeLogTest, URLSecretsAreMaskedWhereverTheQuerySeemsToStart) {
  struct Case {
    const char* url;
    const char* masked;
  };
  // A secret key is found after any '?', even one inside the path or after '#'. A '?' inside a
  // value does not end it, and the value stops at '&' or '#'. Percent-escaped names are matched
  // too.
  const Case cases[] = {
      {"https://h/a?b/api/CreateNewJourney?subscriptionKey=abc&journeyType=1",
       "https://h/a?b/api/CreateNewJourney?subscriptionKey=***&journeyType=1"},
      {"https://h/a?x=1/api/IsSubscribed?SubscriptionKey=abc", "https://h/a?x=1/api/IsSubscribed?SubscriptionKey=***"},
      {"https://h/api/X?SubscriptionKey=a?b&c=d", "https://h/api/X?SubscriptionKey=***&c=d"},
      {"https://h/api/X?a=1&Subscription%4Bey=abc#f", "https://h/api/X?a=1&Subscription%4Bey=***#f"},
      {"https://h/api/X#f?SubscriptionKey=abc", "https://h/api/X#f?SubscriptionKey=***"},
      {"https://h/api/X?token=abc&api-key=def", "https://h/api/X?token=***&api-key=***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(maskedURL(c.url), c.masked);
  }
}

TEST(ExchangeLogTest, BodyKeysAreComparedAsTheJSONReaderSeesThem) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"escaped letter", R"({"\u0074oken":"abc"})", R"({"\u0074oken":"***"})"},
      {"all escaped, upper-case hex", R"({"\u0054\u004F\u004B\u0045\u004E":"abc"})",
       R"({"\u0054\u004F\u004B\u0045\u004E":"***"})"},
      {"escaped solidus kept apart", R"({"api\/key":"abc"})", R"({"api\/key":"abc"})"},
      {"escaped hyphen-minus", R"({"API\u002dKey":"abc"})", R"({"API\u002dKey":"***"})"},
      {"broken escape", R"({"\u00zzoken":"abc"})", R"({"\u00zzoken":"abc"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(maskedBodyText(bytes(c.body)), c.text);
  }
  // Only string values under secret keys are gathered, at any depth and in order, so the number
  // under token and the string under x give nothing.
  EXPECT_EQ(secretValues(bytes(R"({"a":{"\u0074oken":"T1"},"list":[{"Token":"T2"}],"token":5,"x":"T3"})")),
            (std::vector<std::string>{"T1", "T2"}));
}

// A secret's value is masked whole, whatever its shape, and the texts inside it are the body's
// secrets, so copies elsewhere can be masked too.
TEST(ExchangeLogTest, SecretValuesOfAnyShapeAreMaskedWhole) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
    std::vector<std::string> secrets;
  };
  // The spacing before a value is kept. A string with escapes gives both its read form and its raw
  // form, brackets inside strings do not end the value, and a body cut short is masked to its end.
  const std::vector<Case> cases = {
      {"object", R"({"token": {"v": "s1"}})", R"({"token": ***})", {"s1"}},
      {"array, then a member", R"({"token":["a1","b2"],"x":1})", R"({"token":***,"x":1})", {"a1", "b2"}},
      {"pretty array",
       "{\n  \"Token\" : [\n    \"p1\",\n    \"p2\"\n  ]\n}",
       "{\n  \"Token\" : ***\n}",
       {"p1", "p2"}},
      {"escaped texts in an array",
       R"({"token":["\u0061b",["c\"d"]]})",
       R"({"token":***})",
       {"ab", "\\u0061b", "c\"d", "c\\\"d"}},
      {"brackets inside texts",
       R"({"token":{"a":"]}","b":["[x"]},"y":"z"})",
       R"({"token":***,"y":"z"})",
       {"]}", "[x"}},
      {"nested secret key", R"({"a":[{"API-Key":{"k":[7,"n1"]}}]})", R"({"a":[{"API-Key":***}]})", {"n1"}},
      {"cut short", R"({"token":[{"a":"c1","b":"c2)", R"({"token":***)", {"c1", "c2"}},
      {"empty containers", R"({"token":[],"x":{}})", R"({"token":***,"x":{}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(maskedBodyText(bytes(c.body)), c.text);
    EXPECT_EQ(secretValues(bytes(c.body)), c.secrets);
  }
}

// Copies of a body's secrets are masked in any line of the exchange; short ones only where they stand.
TEST(ExchangeLogTest, CopiesOfSecretsAreMaskedLongestFirst) {
  const std::vector<std::string> secrets = {"SECRET-ONE", "SECRET-ONE-LONGER", "short"};
  // Replacing the longer secret first masks it whole instead of leaving "-LONGER" behind; "short"
  // is left, as short secrets are masked only in place.
  EXPECT_EQ(maskedWith("a SECRET-ONE-LONGER b SECRET-ONE c short", secrets), "a *** b *** c short");
}

TEST(ExchangeLogTest, LongBodiesAreCutWithANoteOfTheirSize) {
  const std::string head = R"({"a":")";
  // The body runs 8 bytes past the limit, so the first kLoggedBodyLimitBytes bytes are kept
  // unchanged and a note follows giving the full size.
  std::string body = head + std::string(kLoggedBodyLimitBytes, 'x') + "\"}";
  const std::string logged = loggedBodyText(bytes(body));
  EXPECT_EQ(logged.substr(0, kLoggedBodyLimitBytes), body.substr(0, kLoggedBodyLimitBytes));
  EXPECT_NE(logged.find(std::to_string(body.size()) + " bytes in all"), std::string::npos);
  EXPECT_LT(logged.size(), kLoggedBodyLimitBytes + 100);
  // A cut inside a secret's value still hides what is shown of it.
  body = std::string(kLoggedBodyLimitBytes - 20, ' ') + R"({"token":"0123456789abcdefghijklmnop"})";
  EXPECT_EQ(loggedBodyText(bytes(body)).find("0123"), std::string::npos);
  // Bodies within the limit are shown whole.
  EXPECT_EQ(loggedBodyText(bytes(R"({"token":"a"})")), R"({"token":"***"})");
}

TEST(ExchangeLogTest, BodyTextMasksTokensAndReplacesBadBytes) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  // Numbers are masked without quotes, while null, an empty string, the word token used as a value
  // and text that is not JSON are all left as they are. In the ill-formed case, \xFF, the lone
  // \xC3 before '(' and the truncated \xE2\x82 each become one U+FFFD.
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
