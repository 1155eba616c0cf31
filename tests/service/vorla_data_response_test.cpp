/*
 * Checks two value types. HTTPMethod's equality and hash compare its raw text exactly, case
 * included. VorlaDataResponse's value and error accessors read whichever side of its Result
 * variant is held.
 */
#include "service/vorla_data_response.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "service/http_method.h"

namespace vorla {
namespace {

TEST(HTTPMethodTest, EqualityAndHashFollowTheTextCaseIncluded) {
  EXPECT_EQ(HTTPMethod("GET"), HTTPMethod::get());
  EXPECT_EQ(std::hash<HTTPMethod>()(HTTPMethod("GET")), std::hash<HTTPMethod>()(HTTPMethod::get()));
  // Lower-case "get" matches none of the named constants, so comparison is case-sensitive.
  const HTTPMethod lower("get");
  for (const auto& constant : {HTTPMethod::connect(), HTTPMethod::delete_(), HTTPMethod::get(),
                               HTTPMethod::head(), HTTPMethod::options(), HTTPMethod::patch(),
                               HTTPMethod::post(), HTTPMethod::put(), HTTPMethod::trace()}) {
    EXPECT_NE(lower, constant);
  }
  // An empty method text is kept as given, not replaced by a default.
  EXPECT_EQ(HTTPMethod("").rawValue(), "");
  EXPECT_EQ(HTTPMethod::delete_().rawValue(), "DELETE");
  EXPECT_EQ(HTTPMethod::post().recordDescription(), "HTTPMethod(rawValue: \"POST\")");
  // HTTPMethod("GET") and get() compare and hash equal, so the set holds two entries, not three.
  const std::unordered_set<HTTPMethod> set = {HTTPMethod::get(), HTTPMethod("GET"), HTTPMethod::post()};
  EXPECT_EQ(set.size(), 2u);
}

TEST(VorlaDataResponseTest, ValueAndErrorFollowTheResult) {
  using Response = VorlaDataResponse<int, std::string>;
  // Index 0 of Result holds the value and index 1 the error. The third argument is the data and
  // the fifth the serialization duration.
  const Response success(std::nullopt, nullptr, std::nullopt, nullptr, 0.5,
                         Response::Result(std::in_place_index<0>, 7));
  EXPECT_EQ(success.value(), 7);
  EXPECT_FALSE(success.error());
  EXPECT_EQ(success.serializationDuration(), 0.5);
  const Response failure(std::nullopt, nullptr, std::vector<uint8_t>{1}, nullptr, 0,
                         Response::Result(std::in_place_index<1>, "bad"));
  EXPECT_FALSE(failure.value());
  EXPECT_EQ(failure.error(), "bad");
  EXPECT_EQ(failure.data(), std::vector<uint8_t>{1});

  using Bytes = VorlaDataResponse<std::vector<uint8_t>, VorlaAFError>;
  // With distinct value and error types, the Result can be built from the value alone.
  const Bytes bytes(std::nullopt, nullptr, std::nullopt, nullptr, 0, Bytes::Result(std::vector<uint8_t>{2}));
  EXPECT_EQ(bytes.value(), std::vector<uint8_t>{2});
  EXPECT_FALSE(bytes.error());
  // VorlaAFError cannot be default-constructed, yet the bytes response above is built without one.
  static_assert(!std::is_default_constructible_v<VorlaAFError>);
}

}  // namespace
}  // namespace vorla
