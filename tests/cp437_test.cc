#include "lister/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/listing_expect.h"

namespace caldex::testing {
namespace {

std::string Utf8Of(int byte) {
  char out[kMaxUtf8Length];
  return std::string(out, Cp437ToUtf8(static_cast<uint8_t>(byte), out));
}

TEST(Cp437, EveryByteIsItsCodePage437Character) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(Utf8Of(byte), ExpectedUtf8(std::string(1, static_cast<char>(byte))))
        << "byte " << byte;
  }
}

TEST(Cp437, NoTwoBytesShareACharacterAndNoneIsAControlCharacter) {
  std::set<char16_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const char16_t code = kCp437ToUnicode[byte];
    EXPECT_TRUE(seen.insert(code).second) << "byte " << byte;
    EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code < 0xA0)) << "byte " << byte;
  }
}

}  // namespace
}  // namespace caldex::testing
