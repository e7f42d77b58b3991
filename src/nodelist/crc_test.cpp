#include "nodelist/crc.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

TEST(NodelistCrc, KnownAnswerOfXmodemParameters) {
  // The published check value of CRC-16/XMODEM.
  EXPECT_EQ(UpdateNodelistCrc(0, "123456789"), 0x31C3);
  // 0x1A bytes are skipped wherever they stand.
  EXPECT_EQ(UpdateNodelistCrc(0,
                              "1234\x1A"
                              "56789\x1A"),
            0x31C3);
  EXPECT_EQ(UpdateNodelistCrc(0, ""), 0);
}

// The CRC taken bit by bit as the polynomial division defines it, over a
// text long enough for the block-wise computation, with end marks at every
// alignment within a block.
TEST(NodelistCrc, LongTextsAgreeWithBitwiseDivision) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  for (std::size_t at = 100; at < 116; ++at) text[at * at % text.size()] = 26;
  std::uint16_t expected = 0;
  for (unsigned char byte : text) {
    if (byte == 26) continue;
    expected ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      expected = static_cast<std::uint16_t>((expected & 0x8000) ? (expected << 1) ^ 0x1021 : expected << 1);
  }
  EXPECT_EQ(UpdateNodelistCrc(0, text), expected);
  // Continuing over pieces of any length gives the same.
  for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{4095}}) {
    std::uint16_t crc = UpdateNodelistCrc(0, std::string_view(text).substr(0, cut));
    EXPECT_EQ(UpdateNodelistCrc(crc, std::string_view(text).substr(cut)), expected) << cut;
  }
}

// The CRC one byte at a time from the polynomial, as the reference for the
// block-wise and folded computations.
std::uint16_t BitwiseCrc(std::uint16_t crc, std::string_view text) {
  for (unsigned char byte : text) {
    if (byte == 26) continue;
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Every length from 0 to 300 (across the sizes where the computation
// changes method), every start offset within a word, with and without an
// end mark inside, continued from a CRC other than 0.
TEST(NodelistCrc, EveryLengthAndAlignmentAgreesWithBitwiseDivision) {
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<char>(seed >> 16);
  };
  std::string buffer(320, '\0');
  for (char& c : buffer) c = next();
  for (std::size_t length = 0; length <= 300; ++length) {
    for (std::size_t offset = 0; offset < 16; offset += 5) {
      for (bool withMark : {false, true}) {
        std::string marked = buffer;
        if (withMark && length > 0) marked[offset + (length * 7 + 3) % length] = 26;
        std::string_view text = std::string_view(marked).substr(offset, length);
        for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0xB5E1}}) {
          ASSERT_EQ(UpdateNodelistCrc(start, text), BitwiseCrc(start, text))
              << "length " << length << " offset " << offset << " mark " << withMark << " start " << start;
        }
      }
    }
  }
}

class CrcFileTest : public ContextTest {};

TEST_F(CrcFileTest, WriteThenCheckRoundTrip) {
  WriteFile("NET.123", ";A Test -- Day number 123 : 00000\r\nHost,250,Net,Place,Sysop,1-2-3,9600,CM\r\n");
  int n = HeaderLength(ctx, "NET.123");
  EXPECT_EQ(n, 34);
  std::uint16_t crc = ComputeNodelistCrc(ctx, "NET.123", n).value();
  EXPECT_EQ(crc, UpdateNodelistCrc(0, "Host,250,Net,Place,Sysop,1-2-3,9600,CM\r\n"));
  WriteHeaderCrc(ctx, crc, "NET.123");
  EXPECT_NE(platform.console.find(Format("CRC : %05u\n", crc)), std::string::npos);
  CrcCheck check = CheckHeaderCrc(ctx, "NET.123");
  EXPECT_EQ(check.outcome, CrcCheck::Outcome::kMatch);
  EXPECT_EQ(check.message, Format("CRC Check File: %05u Actual: %05u", crc, crc));
  // One flipped byte in the body is caught.
  std::string data = ReadFile("NET.123");
  data[40] ^= 0x01;
  WriteFile("NET.123", data);
  check = CheckHeaderCrc(ctx, "NET.123");
  EXPECT_EQ(check.outcome, CrcCheck::Outcome::kMismatch);
  EXPECT_EQ(check.message.rfind("CRC Fail File: ", 0), 0u);
}

TEST_F(CrcFileTest, DisabledMissingAndHeaderOnly) {
  WriteFile("A.001", ";A header : 00000\r\nanything at all\r\n");
  CrcCheck check = CheckHeaderCrc(ctx, "A.001");
  EXPECT_EQ(check.outcome, CrcCheck::Outcome::kMatch);
  EXPECT_EQ(check.message, "CRC Disabled!");
  check = CheckHeaderCrc(ctx, "MISSING.001");
  EXPECT_EQ(check.outcome, CrcCheck::Outcome::kUnreadable);
  EXPECT_EQ(check.message, "");
  EXPECT_EQ(ComputeNodelistCrc(ctx, "MISSING.001", 10), std::nullopt);
  EXPECT_NE(platform.console.find("\nCan't open file"), std::string::npos);
  WriteFile("B.001", ";A header : 00000\r\n");
  EXPECT_EQ(ComputeNodelistCrc(ctx, "B.001", HeaderLength(ctx, "B.001")), 0);
}

TEST_F(CrcFileTest, HeaderWithBareLineFeedFailsTheCheck) {
  std::string body = "Host,250,Net,Place,Sysop,1-2-3,9600,CM\r\n";
  std::string header = Format(";A header : %05u", UpdateNodelistCrc(0, body));
  WriteFile("C.001", header + "\n" + body);
  EXPECT_EQ(CheckHeaderCrc(ctx, "C.001").outcome, CrcCheck::Outcome::kMismatch);
  WriteFile("C.001", header + "\r\n" + body);
  EXPECT_EQ(CheckHeaderCrc(ctx, "C.001").outcome, CrcCheck::Outcome::kMatch);
}

// The published nodelists carry CRCs computed by the network's own software.
TEST_F(CrcFileTest, AgreesWithPublishedNodelists) {
  TALVEN_REQUIRE_REAL_DATA(real);
  struct Case {
    const char* file;
    unsigned crc;
  } cases[] = {
      {"/world-1996/NODELIST.362", 21696},   {"/world-1996/NODELIST.003", 2616}, {"/zone2-2014/NODELIST.122", 7564},
      {"/fidonet-2024/NODELIST.299", 37339}, {"/retrox-2022/RETROX.070", 47145},
  };
  for (const Case& c : cases) {
    CrcCheck check = CheckHeaderCrc(ctx, real + c.file);
    EXPECT_EQ(check.outcome, CrcCheck::Outcome::kMatch) << c.file << ": " << check.message;
    EXPECT_EQ(check.message, Format("CRC Check File: %05u Actual: %05u", c.crc, c.crc)) << c.file;
  }
  CrcCheck check = CheckHeaderCrc(ctx, real + "/retrox-2022/edited/RETROX.070");
  EXPECT_EQ(check.outcome, CrcCheck::Outcome::kMismatch);
  EXPECT_EQ(check.message, "CRC Fail File: 47145 Actual: 18651");
}

// The check of a file read whole answers as the check that reads the file.
TEST_F(CrcFileTest, CheckOfContentsAgreesWithCheckOfTheFile) {
  const std::string body = "Host,250,Net,Place,Sysop,1-2-3,9600,CM\r\n,1,Node,Place,Op,1-2-4,300\r\n\x1A";
  std::uint16_t crc = UpdateNodelistCrc(0, body);
  const std::string files[] = {
      ";A Test -- Day number 123 : " + Format("%05u", static_cast<unsigned>(crc)) + "\r\n" + body,
      ";A Test -- Day number 123 : 12345\r\n" + body,
      ";A Test -- Day number 123 : 00000\r\n" + body,
      ";A Test -- Day number 123 : 00000\n" + body,          // bare line feed
      ";A Test -- Day\rnumber 123 : 54321\r\n" + body,       // a lone CR inside
      ";A Test : 12\x1A" + body,                             // end mark in the header
      ";A" + std::string(300, 'x') + " : 11111\r\n" + body,  // longer than a header line
      "12345\n",
      "",
  };
  for (const std::string& contents : files) {
    WriteFile("ED.123", contents);
    CrcCheck fromFile = CheckHeaderCrc(ctx, "ED.123");
    CrcCheck fromContents = CheckHeaderCrcOfContents(contents);
    EXPECT_EQ(fromContents.outcome, fromFile.outcome) << contents.substr(0, 40);
    EXPECT_EQ(fromContents.message, fromFile.message) << contents.substr(0, 40);
    // Fed in pieces as a reader takes them, small ones across the header.
    for (std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{4096}}) {
      HeaderCrcCheck check;
      for (std::size_t at = 0; at < contents.size(); at += piece)
        check.Feed(std::string_view(contents).substr(at, piece));
      CrcCheck fromPieces = check.Finish();
      EXPECT_EQ(fromPieces.outcome, fromFile.outcome);
      EXPECT_EQ(fromPieces.message, fromFile.message) << piece;
    }
  }
}

}  // namespace
}  // namespace talven
