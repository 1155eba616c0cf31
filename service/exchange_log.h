// Internal header: not installed; hosts never include it.
#pragma once

// Internal to service/: the text forms of the request and upload logs, with secrets masked.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_request.h"

namespace vorla::exchange_log {

// The rule that frames every exchange in the log: 38 hyphen-minus characters.
inline constexpr std::string_view kRule = "--------------------------------------";
// What a secret turns into in the log.
inline constexpr std::string_view kMask = "***";

// Bytes read as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);
std::string utf8Lossy(std::span<const uint8_t> bytes);

// A text in double quotes with quotes, backslashes and control characters escaped by a backslash.
std::string quotedText(std::string_view text);

// A JSON value in dictionary form: ["key": "text", "n": 1, "list": [true, false]], "[:]" when empty;
// null reads nil. Values under a key named like a secret are masked.
std::string describe(const nlohmann::json& value);
// The same, with every member of the objects inside `optionalMembersUnder` shown as an optional
// value: Optional("text"), or nil for null.
std::string describe(const nlohmann::json& value, std::string_view optionalMembersUnder);

// A header table in dictionary form, with the values of "Authorization", "API-Key" and
// "SubscriptionKey" masked ("Bearer ***").
std::string describeHeaders(const platform::HTTPHeaderList& headers);

// The address with the value of any "SubscriptionKey" query field masked.
std::string maskedURL(std::string_view url);

// A body as text (UTF-8, lossy) with the values of "token" and the secret keys masked, whatever
// their shape: a text keeps its quotes ("***"), a number, array or object becomes ***.
std::string maskedBodyText(std::span<const uint8_t> body);

// The most of a body the log shows.
inline constexpr size_t kLoggedBodyLimitBytes = 64 * 1024;

// maskedBodyText of at most the first kLoggedBodyLimitBytes, with a note of the full size when cut.
std::string loggedBodyText(std::span<const uint8_t> body);

// A log line's text cut to kLoggedBodyLimitBytes (at a character boundary), with a note of its
// full size when cut.
std::string cutForLog(std::string text);

// Shorter secrets are masked only where they stand: masking every copy of a short word would
// garble ordinary log text.
inline constexpr size_t kMinimumEchoMaskedBytes = 8;

// Every text inside a value under a key named like a secret, whatever the value's shape (a text,
// or texts at any depth of an array or object), as the JSON reader sees it and as written, in the
// part of the body the log shows; so they can be masked wherever else they turn up. The same
// values maskedBodyText masks where they stand. The body need not be valid JSON.
std::vector<std::string> secretValues(std::span<const uint8_t> body);

// The line with every copy of the secrets (those of kMinimumEchoMaskedBytes or more) masked.
std::string maskedWith(std::string_view line, const std::vector<std::string>& secrets);

// Prints one line of an exchange to the console: the exchange's own secrets masked here, the
// library's keys and journey tokens by the console.
void print(std::string_view line, const std::vector<std::string>& secrets);

// True for the names under which the service's secrets travel, in any case.
bool isSecretName(std::string_view name);

}  // namespace vorla::exchange_log
