/*
 * Tests the HTTP/1.1 request parser and response-head writer under tests/support. RequestParser
 * takes bytes through feed and reports through parse. parse returns needMore until a whole request
 * is buffered, complete when one is (take then removes it), or an error status such as malformed
 * or a size limit. The cases vary how bytes arrive, header handling, pipelining, 100-continue and
 * limits. responseHead and continueResponse are checked as exact strings.
 */
#include "tests/support/http_wire/http_wire.h"

#include <gtest/gtest.h>

namespace vorla::http_wire {
namespace {

using Status = RequestParser::Status;

// Feeds the bytes in pieces of `step` (0: all at once), parsing after each, until a request is
// complete or the parser gives up; returns the last status.
Status feedInSteps(RequestParser& parser, std::string_view bytes, size_t step) {
  // Parsing once before any feed lets bytes already buffered finish a request; the loop stops at
  // the first status other than needMore.
  Status status = parser.parse();
  while (status == Status::needMore && !bytes.empty()) {
    // Step 0 feeds everything at once; with step 7 and 20 bytes, the pieces are 7, 7 and 6.
    const size_t n = step == 0 ? bytes.size() : std::min(step, bytes.size());
    parser.feed(bytes.substr(0, n));
    bytes.remove_prefix(n);
    status = parser.parse();
  }
  return status;
}

TEST(HTTPWireTest, ReadsRequestsHoweverTheBytesArrive) {
  struct Case {
    const char* name;
    std::string wire;
    std::string method, target, body;
  };
  const Case cases[] = {
      {"get with query", "GET /api/GetProducts?a=1&b=2 HTTP/1.1\r\nHost: x\r\n\r\n", "GET",
       "/api/GetProducts?a=1&b=2", ""},
      {"sized body", "POST /api/GetKYC HTTP/1.1\r\nContent-Length: 11\r\n\r\n{\"id\": 12}\n", "POST",
       "/api/GetKYC", "{\"id\": 12}\n"},
      {"chunked body with an extension",
       "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;name=x\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n",
       "POST", "/up", "Wikipedia"},
  };
  for (const auto& c : cases) {
    // Step 1 splits every CR LF pair across two feeds.
    for (size_t step : {0, 1, 7}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      RequestParser parser;
      ASSERT_EQ(feedInSteps(parser, c.wire, step), Status::complete);
      const Request request = parser.take();
      EXPECT_EQ(request.method, c.method);
      EXPECT_EQ(request.target, c.target);
      EXPECT_EQ(request.body, c.body);
    }
  }
}

TEST(HTTPWireTest, HeadersKeepOrderAndNamesAndLoseLeadingBlanks) {
  RequestParser parser;
  // Leading blanks after the colon are stripped and trailing ones kept, giving "secret ".
  parser.feed("GET /a?productId=0&x= HTTP/1.1\r\nAPI-Key:\t secret \r\nauthorization: Bearer t\r\n\r\n");
  ASSERT_EQ(parser.parse(), Status::complete);
  const Request request = parser.take();
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"API-Key", "secret "}));
  // header() matches names case-insensitively; headers[0] keeps the name as written.
  EXPECT_EQ(request.header("Authorization"), "Bearer t");
  EXPECT_EQ(request.header("Missing"), std::nullopt);
  EXPECT_EQ(request.path(), "/a");
  EXPECT_EQ(request.query(), "productId=0&x=");
  EXPECT_EQ(request.queryValue("productId"), "0");
  // A present but empty value gives "", and an absent key gives nullopt; "product" does not match
  // "productId".
  EXPECT_EQ(request.queryValue("x"), "");
  EXPECT_EQ(request.queryValue("product"), std::nullopt);
}

TEST(HTTPWireTest, PipelinedRequestsComeOneAfterTheOther) {
  RequestParser parser;
  // Content-Length 3 ends the first body at "abc"; the next request and a partial third stay
  // buffered.
  parser.feed("POST /one HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /two HTTP/1.1\r\n\r\nGET /thr");
  ASSERT_EQ(parser.parse(), Status::complete);
  EXPECT_EQ(parser.take().body, "abc");
  ASSERT_EQ(parser.parse(), Status::complete);
  EXPECT_EQ(parser.take().target, "/two");
  EXPECT_EQ(parser.parse(), Status::needMore);
  parser.feed("ee HTTP/1.1\r\n\r\n");
  ASSERT_EQ(parser.parse(), Status::complete);
  EXPECT_EQ(parser.take().target, "/three");
}

TEST(HTTPWireTest, AsksForAContinueOnlyWhileTheBodyIsMissing) {
  RequestParser waiting;
  waiting.feed("PUT /f HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  EXPECT_EQ(waiting.parse(), Status::needMore);
  // A continue is requested once, and only because the body has not arrived yet.
  EXPECT_TRUE(waiting.takeContinueRequest());
  EXPECT_FALSE(waiting.takeContinueRequest()) << "once";
  waiting.feed("data");
  EXPECT_EQ(waiting.parse(), Status::complete);
  EXPECT_FALSE(waiting.takeContinueRequest());

  RequestParser sentAnyway;
  sentAnyway.feed("PUT /f HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\ndata");
  EXPECT_EQ(sentAnyway.parse(), Status::complete);
  // With the body already buffered, no continue is requested.
  EXPECT_FALSE(sentAnyway.takeContinueRequest());
}

TEST(HTTPWireTest, RefusesWhatIsNotHTTPOrTooLarge) {
  struct Case {
    const char* name;
    std::string wire;
    Status expected;
  };
  const Case cases[] = {
      {"no target", "GET\r\n\r\n", Status::malformed},
      {"not HTTP", "GET / SMTP/1.0\r\n\r\n", Status::malformed},
      {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", Status::malformed},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Status::malformed},
      {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       Status::malformed},
      {"chunk longer than said", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n",
       Status::malformed},
      {"head too large", "GET / HTTP/1.1\r\nX: " + std::string(200, 'a') + "\r\n\r\n", Status::headTooLarge},
      {"head too large, unfinished", "GET / HTTP/1.1\r\nX: " + std::string(200, 'a'), Status::headTooLarge},
      {"body too large", "POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", Status::bodyTooLarge},
      {"chunks too large", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n",
       Status::bodyTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Limits of 128 head bytes and 1000 body bytes: a Content-Length of 1001 and a chunk of hex
    // 3e9 (1001) are both refused before any body arrives.
    RequestParser parser({128, 1000});
    parser.feed(c.wire);
    EXPECT_EQ(parser.parse(), c.expected);
  }
}

TEST(HTTPWireTest, WritesResponseHeads) {
  // Content-Length is written after the given headers.
  EXPECT_EQ(responseHead(404, {{"Content-Type", "application/json"}}, 2),
            "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n");
  // nullopt leaves Content-Length out.
  EXPECT_EQ(responseHead(204, {}, std::nullopt), "HTTP/1.1 204 No Content\r\n\r\n");
  // A code with no known reason phrase gets "Status".
  EXPECT_EQ(responseHead(299, {}, 0), "HTTP/1.1 299 Status\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(continueResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
}

}  // namespace
}  // namespace vorla::http_wire
