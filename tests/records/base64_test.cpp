#include "records/base64.h"

#include <gtest/gtest.h>

namespace vorla {
namespace {

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  struct Case {
    std::string_view plain, encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.plain);
    EXPECT_EQ(base64Encode(bytesOf(row.plain)), row.encoded);
    EXPECT_EQ(base64Decode(row.encoded), bytesOf(row.plain));
  }
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(base64Decode(base64Encode(all)), all);
  EXPECT_EQ(base64Encode(Bytes{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RejectsAnythingButCanonicalPaddedStandardText) {
  for (std::string_view bad : {
           "Zg",        // no padding
           "Zg=",       // short padding
           "Zm9vY",     // length not a multiple of four
           "Zg==Zg==",  // padding in the middle
           "Z===",      // too much padding
           "====",      //
           "Zm=v",      // padding before a digit
           "Zh==",      // unused bits set
           "Zm9=",      // unused bits set
           "Zm9v\n",    // whitespace
           "Zm 9v",     //
           "Zm-_",      // URL-safe alphabet
           "Zm9v!A==",  //
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad).has_value());
  }
}

}  // namespace
}  // namespace vorla
