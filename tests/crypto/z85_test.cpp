#include "crypto/z85.hpp"

#include <gtest/gtest.h>

namespace qm::crypto {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  // The test vector of ZeroMQ RFC 32, which defines Z85.
  const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85Encode(bytes).value(), "HelloWorld");
  EXPECT_EQ(z85Decode("HelloWorld").value(), bytes);
}

TEST(Z85, RoundTripsEdgeValues) {
  const std::vector<std::uint8_t> bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 1};
  const auto text = z85Encode(bytes).value();
  EXPECT_EQ(text, "00000%nSc0Fb/MI");
  EXPECT_EQ(z85Decode(text).value(), bytes);
}

TEST(Z85, RefusesBadInput) {
  const std::vector<std::uint8_t> three{1, 2, 3};
  EXPECT_FALSE(z85Encode(three).has_value());
  EXPECT_TRUE(z85Decode("Hello").has_value());
  EXPECT_FALSE(z85Decode("Hell").has_value());    // not a multiple of 5
  EXPECT_FALSE(z85Decode("Hell\"").has_value());  // '"' is not in the alphabet
  EXPECT_FALSE(z85Decode("%%%%%").has_value());   // above 2^32 - 1
}

}  // namespace
}  // namespace qm::crypto
