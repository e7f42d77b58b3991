/*
 * Tests the DOS line cutting in two ways. A table of single NextDosLine calls fixes the exact
 * result of each edge case, and random texts are cut by CutDosLines block by block and compared
 * with the lines of a simple reader. The random texts go through several block sizes, so that line
 * ends and end marks also fall on block borders.
 */
#include "base/dos_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace talven {
namespace {

// Text reading a character at a time: the reader the block cutter must
// agree with.
std::vector<std::string> PlainLines(const std::string& raw, std::size_t limit) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == kEndOfText) break;
    // Stepping onto the LF drops the CR, so the pair counts as one character: "abc\r\n" with a
    // limit of 4 is one whole line.
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') c = raw[++i];
    line += c;
    // A moved-from string has no specified content, so it is cleared before the next line is
    // collected.
    if (c == '\n' || line.size() == limit) lines.push_back(std::move(line)), line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Cuts `raw` fed in blocks of `block` bytes, the rest of each held over.
std::vector<std::string> CutInBlocks(const std::string& raw, std::size_t limit, std::size_t block) {
  std::vector<std::string> lines;
  std::string buffer;
  std::size_t at = 0;
  bool ended = false;
  while (!ended) {
    // The start is clamped because substr throws beyond the end. Once the text is used up the
    // block is empty, and that makes the next cut the final one.
    std::string more = raw.substr(std::min(at, raw.size()), block);
    at += block;
    buffer += more;
    std::size_t taken = CutDosLines(buffer.data(), buffer.size(), limit, more.empty(), ended,
                                    [&](std::string_view line) { lines.emplace_back(line); });
    // Bytes not taken move to the front and the next block is joined to them. The sink has already
    // copied its lines, whose views point into this buffer.
    buffer.erase(0, taken);
    if (more.empty()) break;
  }
  return lines;
}

TEST(DosTextTest, NextLineCases) {
  using Stop = DosLine::Stop;
  struct Case {
    const char* what;
    std::string raw;
    std::size_t limit;
    bool final;
    Stop stop;
    std::size_t length, consumed;
    bool crlf;
  };
  // Length and consumed differ only for a CR LF: "ab\r\n" is 3 characters but takes 4 raw bytes.
  const Case cases[] = {
      {"LF", "ab\ncd", 10, false, Stop::kLine, 3, 3, false},
      {"CR LF", "ab\r\ncd", 10, false, Stop::kLine, 3, 4, true},
      {"lone CR stays", "a\rb\n", 10, false, Stop::kLine, 4, 4, false},
      {"CR LF fills the limit", "abc\r\n", 4, false, Stop::kLine, 4, 5, true},
      {"piece of the limit", "abcdef\n", 4, false, Stop::kLine, 4, 4, false},
      {"LF just past the limit", "abcd\n", 4, false, Stop::kLine, 4, 4, false},
      {"open line", "abc", 10, false, Stop::kMore, 3, 3, false},
      {"CR waits for its next byte", "abc\r", 10, false, Stop::kMore, 3, 3, false},
      {"CR at the limit waits", "abc\r", 4, false, Stop::kMore, 3, 3, false},
      {"last bytes", "abc\r", 10, true, Stop::kEnd, 4, 4, false},
      {"last bytes at the limit", "abc\r", 4, true, Stop::kLine, 4, 4, false},
      {"nothing more", "", 10, true, Stop::kEnd, 0, 0, false},
      {"nothing yet", "", 10, false, Stop::kMore, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DosLine line = NextDosLine(c.raw, c.limit, c.final);
    EXPECT_EQ(line.stop, c.stop);
    EXPECT_EQ(line.length, c.length);
    EXPECT_EQ(line.consumed, c.consumed);
    EXPECT_EQ(line.crlf, c.crlf);
  }
  EXPECT_EQ(DosTextLength("ab\r\x1A\r\nx\x1A"), 3u);
  EXPECT_EQ(DosTextLength("ab\r\n"), 4u);
  EXPECT_EQ(DosTextLength(""), 0u);
}

// On random text of LF, CR, 0x1A and letters, fed in blocks of every size,
// the cutter gives the lines of the plain reader.
TEST(DosTextTest, CutterAgreesWithThePlainReader) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(14);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', kEndOfText};
  for (int round = 0; round < 2000; ++round) {
    std::string raw(random() % 60, 'x');
    for (char& c : raw) c = random() % 8 == 0 ? alphabet[random() % sizeof alphabet] : 'a';
    if (round % 2 == 0)
      for (char& c : raw)
        if (c == kEndOfText) c = 'z';  // most texts run to their end
    std::size_t limit = 1 + random() % 12;
    std::vector<std::string> expected = PlainLines(raw, limit);
    // Blocks of 1 split every CR LF, while 64 holds even the longest text, 59 bytes, at once.
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}}) {
      ASSERT_EQ(CutInBlocks(raw, limit, block), expected) << "limit " << limit << " block " << block;
    }
  }
}

}  // namespace
}  // namespace talven
