#include "segment/nodelist_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace talven {
namespace {

// A small linear congruential generator: the random-line tests give the
// same lines on every run. next(n) is a number below n.
class RandomNumbers {
 public:
  explicit RandomNumbers(std::uint32_t seed) : seed_(seed) {}
  std::uint32_t operator()(std::uint32_t n) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) % n;
  }

 private:
  std::uint32_t seed_;
};

TEST(CleanLine, BlanksBesideCommasVanishRunsBecomeOneUnderscore) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Hub,100,My BBS ,Big  Town, Joe Sysop,1-2-3,9600,XA\n", "Hub,100,My_BBS,Big_Town,Joe_Sysop,1-2-3,9600,XA\n"},
      {" lead,x \n", "_lead,x\n"},
      // Blanks before the line end go: the last field keeps its text.
      {"Hub,100,Hub,Town,Ann,1-2-3,9600,CM \r\n", "Hub,100,Hub,Town,Ann,1-2-3,9600,CM\r\n"},
      {",1,x,y,z,1-2-3,9600,XA  ", ",1,x,y,z,1-2-3,9600,XA"},
      {",1,a b  \r", ",1,a_b\r"},
      {",1,   ,x", ",1,,x"},
      {",1,Caf\xe9\xff,x\t y", ",1,Caf??,x?_y"},
      // Control bytes a terminal would obey, and 0x01, are published as '?';
      // only the line end stays.
      {",1,\x1b]0;x\x07\x1b[2J,\x01INTL,\x7f\r\n", ",1,?]0;x??[2J,?INTL,\x7f\r\n"},
      {std::string(",1,a\0b\rc\nd\r\r\n", 13), ",1,a?b?c?d\r\r\n"},
  };
  for (Case& c : cases) {
    std::string line = c.in;
    CleanLine(line);
    EXPECT_EQ(line, c.out) << c.in;
  }
}

// Random lines of every length agree with the rule taken a character at a
// time: blanks just before the line end (the CRs and LFs that end the
// line) go first; then a blank goes when a comma stands before it in the
// line as it then reads, or a comma or blank after it; else it becomes '_'.
// A byte above 127, and a control byte before the CRs and LFs that end the
// line, becomes '?'.
TEST(CleanLine, AgreesWithTheRuleCharacterByCharacter) {
  RandomNumbers next(7);
  const char alphabet[] = "  ,ab\xe9\n\r\x01\x1b\x7f";
  for (int round = 0; round < 4000; ++round) {
    std::string line;
    for (std::size_t i = 0, n = next(120); i < n; ++i) line += next(3) == 0 ? alphabet[next(sizeof alphabet - 1)] : 'x';
    if (round % 3 == 0) line += round % 2 ? "  \r\n" : " \n";
    std::string trimmed = line;
    std::size_t end = trimmed.find_last_not_of("\r\n");
    std::string lineEnd = end == std::string::npos ? trimmed : trimmed.substr(end + 1);
    trimmed.resize(trimmed.size() - lineEnd.size());
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    trimmed += lineEnd;
    std::string want;
    std::size_t textEnd = trimmed.find_last_not_of("\r\n") + 1;  // 0 when all line end
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
      char c = trimmed[i];
      auto byte = static_cast<unsigned char>(c);
      if (i < textEnd && byte < 0x20) {
        want += '?';
      } else if (c == ' ') {
        char after = i + 1 < trimmed.size() ? trimmed[i + 1] : '\0';
        if ((!want.empty() && want.back() == ',') || after == ',' || after == ' ') continue;
        want += '_';
      } else {
        want += static_cast<unsigned char>(c) > 127 ? '?' : c;
      }
    }
    std::string got = line;
    CleanLine(got);
    ASSERT_EQ(got, want) << line;
  }
}

// Random lines of every make (runs of commas, CRs and LFs anywhere, lines
// far longer than a reader gives) split as the plain rule says: fields are
// what lies between runs of separators, the flags every later field led by
// one comma, cut at 254 characters.
TEST(SplitIntoFields, AgreesWithThePlainRuleOnRandomLines) {
  NodelistEntry e;
  RandomNumbers next(99);
  const char alphabet[] = ",,,,\r\nab-1 ";
  for (int round = 0; round < 3000; ++round) {
    std::size_t length = next(round % 10 == 0 ? 1200 : 200);
    // Lines without keyword, and (every third round) with one, now and
    // then after a stray line end.
    const char* const leads[] = {",", "Hub,", "\rHub,"};
    const bool keyword = round % 3 == 2;
    std::string line = keyword ? leads[1 + next(2)] : leads[0];
    if (round % 2 == 0) {
      // Mostly as written: single commas (now and then a doubled one), the
      // line end last.
      while (line.size() < length) {
        line.append(next(8), 'x');
        line += next(12) == 0 ? ",," : ",";
      }
      line += "x\r\n";
    }
    for (std::size_t i = 0; i < length && round % 2 == 1; ++i) line += alphabet[next(sizeof alphabet - 1)];
    SplitIntoFields(line, e);

    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
      if (c == ',' || c == '\r' || c == '\n') {
        if (!field.empty()) fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    if (!field.empty()) fields.push_back(field);
    if (!keyword) fields.insert(fields.begin(), "");
    fields.resize(std::max<std::size_t>(fields.size(), 7));
    std::string flags;
    for (std::size_t k = 7; k < fields.size(); ++k) flags += "," + fields[k];
    if (flags.size() > 254) flags.resize(254);
    std::vector<std::string_view> got = {e.Keyword, e.Number, e.Name, e.Location, e.Sysop, e.Phone, e.Baud};
    for (std::size_t k = 0; k < 7; ++k) ASSERT_EQ(got[k], fields[k]) << "field " << k << " of " << line;
    ASSERT_EQ(e.Flags, flags) << line;
    std::string rebuilt = fields[0];
    for (std::size_t k = 1; k < 7; ++k) rebuilt += "," + fields[k];
    ASSERT_EQ(RebuiltLine(e), rebuilt + flags) << line;
    std::string corrected = ",X";
    ASSERT_EQ(RebuiltLine(e, &corrected), rebuilt + corrected) << line;
    // Split for its address only, the line gives the same keyword and number.
    NodelistEntry address;
    SplitIntoFields(line, address, true);
    ASSERT_EQ(address.Keyword, fields[0]) << line;
    ASSERT_EQ(address.Number, fields[1]) << line;
    ASSERT_EQ(address.LineNumberValue, e.LineNumberValue) << line;
  }
}

// A line taken as it stands reads as the line rebuilt from its fields and
// one line end, and every line written so is taken: random lines mostly as
// written, now and then with a field empty or missing, a doubled comma, a
// stray line end, flags past their capacity, a carriage return before the line end or none
// at all, and corrected flags the same as the line's or not.
TEST(LiesAsRebuilt, HoldsForLinesThatReadAsRebuilt) {
  NodelistEntry e;
  RandomNumbers next(5);
  const char* const oddities[] = {",,", "\r", "\n", ",\r"};
  const char* const ends[] = {"\n", "\n", "\r\n", "", ",\n"};
  for (int round = 0; round < 4000; ++round) {
    std::string line = next(4) == 0 ? "" : "Hub";
    std::size_t fields = round % 50 == 0 ? 100 : 4 + next(10);  // now and then flags past their capacity
    bool plain = fields >= 6;
    std::size_t flagsLength = 0;
    for (std::size_t k = 0; k < fields; ++k) {
      bool odd = next(20) == 0;
      line += odd ? oddities[next(std::size(oddities))] : ",";
      std::size_t length = next(6);
      line.append(length, static_cast<char>('a' + k % 26));
      plain = plain && !odd && length > 0;
      if (k >= 6) flagsLength += 1 + length;
    }
    plain = plain && flagsLength <= 254;
    const char* end = ends[next(std::size(ends))];
    line += end;
    plain = plain && end == std::string_view("\n");
    SplitIntoFields(line, e);
    std::string rebuilt = RebuiltLine(e);
    bool taken = LiesAsRebuilt(line, e);
    if (taken) {
      ASSERT_EQ(rebuilt + "\n", line);
    }
    ASSERT_EQ(taken, plain) << line;
    const std::string same(e.Flags), other = ",X";
    ASSERT_EQ(LiesAsRebuilt(line, e, &same), taken) << line;
    ASSERT_FALSE(LiesAsRebuilt(line, e, &other)) << line;
  }
  // A private node published with its coordinator's phone loses its
  // keyword and takes a phone from elsewhere (here of the same length).
  std::string line = "Pvt,1,N,L,S,-Unpublished-,300,CM\n";
  SplitIntoFields(line, e);
  ASSERT_TRUE(LiesAsRebuilt(line, e));
  e.Keyword = {};
  EXPECT_FALSE(LiesAsRebuilt(line, e));
  SplitIntoFields(line, e);
  const std::string phone = "49-2-555-1234", keyword = "Pvt";
  e.Phone = phone;
  EXPECT_FALSE(LiesAsRebuilt(line, e));
  SplitIntoFields(line, e);
  e.Keyword = keyword;
  EXPECT_FALSE(LiesAsRebuilt(line, e));
}

// A doubled comma anywhere in the flags, whatever its place in the line,
// is joined into one: the text is never taken as it stands then.
TEST(SplitIntoFields, DoubledCommaInTheFlagsIsFoundAtEveryPlace) {
  NodelistEntry e;
  const std::string flags = ",CM,XA,V34,V42B,IBN,ITN,INA:host.example,U,ENC,NC";
  for (std::size_t at = 1; at < flags.size(); ++at) {
    if (flags[at] != ',') continue;
    for (const char* lead : {",1,N,L,S,1-2,300", "Hub,12,Name,Loc,Sysop,1-2-3,9600"}) {
      std::string line = lead + flags.substr(0, at) + "," + flags.substr(at) + "\r\n";
      SplitIntoFields(line, e);
      EXPECT_EQ(e.Flags, flags) << line;
    }
  }
}

}  // namespace
}  // namespace talven
