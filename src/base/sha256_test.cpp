#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace talven {
namespace {

// Known answers (FIPS 180-4 examples and the empty string), and the same
// digests fed in pieces of every size, across the 55/56/64-byte padding
// edges.
TEST(Sha256, KnownAnswers) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
    for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u}) {
      Sha256 sha;
      for (std::size_t at = 0; at < c.input.size(); at += piece) sha.Add(std::string_view(c.input).substr(at, piece));
      EXPECT_EQ(sha.FinishHex(), c.digest) << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(Sha256, PaddingEdges) {
  // Digests taken with sha256sum.
  EXPECT_EQ(Sha256Hex(std::string(55, 'x')), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072");
  EXPECT_EQ(Sha256Hex(std::string(56, 'x')), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e");
}

}  // namespace
}  // namespace talven
