/*
 * Pins the text helpers and the fixed-capacity FixedText to expected results, mostly as tables of
 * input and outcome. Where the standard library gives the same answer it serves as the reference:
 * std::string for copying and appending, snprintf for zero padding. The tests share no state and
 * can run in any order.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/fixed_text.h"

namespace talven {
namespace {

TEST(TextTest, LeadingNumberLikeAtoi) {
  struct Case {
    const char* text;
    long long value;
  };
  const Case cases[] = {{"123", 123}, {"  -45x", -45}, {"+7", 7}, {"\t9 9", 9},
                        {"abc", 0},   {"", 0},         {"-", 0},  {"0012", 12}};
  for (const Case& c : cases) EXPECT_EQ(ParseLeadingNumber(c.text), c.value) << c.text;
  // Only a lower bound is checked, so the exact limit at which the value saturates is not pinned
  // here.
  EXPECT_GT(ParseLeadingNumber("99999999999999999999999"), 100000000000000000LL);  // held, no overflow
  // The 16-bit form wraps, so 70000 becomes 4464, while the 32-bit form below stops at its limits.
  EXPECT_EQ(ParseInt16("70000"), static_cast<std::int16_t>(70000 - 65536));
  EXPECT_EQ(ParseInt16("-1"), -1);
  EXPECT_EQ(ParseInt32("99999999999"), 2147483647);
  EXPECT_EQ(ParseInt32("-99999999999"), -2147483647 - 1);
}

TEST(TextTest, NodeAddresses) {
  struct Case {
    const char* text;
    bool valid;
    // Offset just past the node's digits: 9 for "2:250/100.1", where the point follows. Rows that
    // are refused carry 0 as filler, which is never compared.
    std::size_t end;
  } cases[] = {
      {"2:250/100", true, 9},      {"250/100", true, 7},       {"2:250/0", true, 7},
      {"2:250/100.1", true, 9},    {"1:1/1@fidonet", true, 5}, {"32767:32767/32767", true, 17},
      {"2:250/70000", false, 0},   {"2:250/32768", false, 0},  {"2:250/", false, 0},
      {"2:/100", false, 0},        {":250/100", false, 0},     {"2:250", false, 0},
      {"2/250:100", false, 0},     {"2:250/x", false, 0},      {"-2:250/100", false, 0},
      {"2:250/0000100", false, 0}, {"a/b", false, 0},          {"", false, 0},
  };
  for (const Case& c : cases) {
    std::size_t end = 0;
    EXPECT_EQ(IsNodeAddress(c.text, &end), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(end, c.end) << c.text;
    }
  }
}

TEST(TextTest, CaseHelpers) {
  EXPECT_TRUE(EqualsNoCase("Friday", "FRIDAY"));
  EXPECT_FALSE(EqualsNoCase("Friday", "Frida"));
  EXPECT_TRUE(StartsWithNoCase("/process", "/P"));
  EXPECT_FALSE(StartsWithNoCase("/", "/P"));
  EXPECT_EQ(FindNoCase("Nodelist.ZIP", "zip"), 9u);
  EXPECT_EQ(FindNoCase("abc", "abcd"), std::string_view::npos);
  EXPECT_EQ(ToUpper("a-z\xe4"), "A-Z\xe4");  // ASCII letters only
  EXPECT_EQ(ToLower("A-Z"), "a-z");
  EXPECT_EQ(TrimRight("x \t\r\n"), "x");
  EXPECT_EQ(TrimLeft(" \tx "), "x ");
  EXPECT_EQ(Format("%03d|%-5.5s|", 7, "abcdefg"), "007|abcde|");
  EXPECT_EQ(Format("%s", std::string(2000, 'q').c_str()).size(), 2000u);
}

TEST(FixedTextTest, CutsAndNeverOverruns) {
  FixedText<5> t("abcdefgh");
  EXPECT_EQ(t, "abcde");
  t = "ab";
  t.Append("cdefg");
  EXPECT_EQ(t, "abcde");
  t.Append('x');
  EXPECT_EQ(t.size(), 5u);
  // The source starts two characters into the destination, so the copy overlaps itself.
  t = t.view().substr(2);  // assigning from its own storage
  EXPECT_EQ(t, "cde");
  t.Truncate(1);
  EXPECT_EQ(t, "c");
  // Index 3 is past the one-character text but within the capacity; the 'd' once stored there must
  // not show through.
  EXPECT_EQ(t[3], '\0');
  EXPECT_EQ(t.back(), 'c');
  t.Clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.back(), '\0');
  const char* none = nullptr;
  t = none;
  EXPECT_EQ(t, "");
  EXPECT_EQ(t, std::string());
}

// Short texts are moved by several code paths chosen by length: every
// length, appended or assigned from the text's own storage, must come out
// as std::string gives it.
TEST(FixedTextTest, EveryLengthCopiesAndOverlapsExactly) {
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
  // At 24 the appended piece ends at 34 of the source's 36 characters and the total is 48 of 64,
  // so nothing is cut.
  for (std::size_t n = 0; n <= 24; ++n) {
    FixedText<64> t(std::string_view(source).substr(0, n));
    EXPECT_EQ(t.view(), source.substr(0, n)) << n;
    t.Append(std::string_view(source).substr(10, n));
    EXPECT_EQ(t.view(), source.substr(0, n) + source.substr(10, n)) << n;
    for (std::size_t from = 0; from <= t.size(); ++from) {
      FixedText<64> u(t.view());
      // Copied out first, because the assignment overwrites the storage that the view points into.
      std::string expected(u.view().substr(from));
      u = u.view().substr(from);
      EXPECT_EQ(u.view(), expected) << n << " from " << from;
    }
  }
}

TEST(AppendDecimalTest, WritesLikePrintfZeroPadded) {
  for (int width : {0, 2, 4}) {
    // Width 4 turns -5 into "-005", the sign counting towards the width; 123456 exceeds every
    // width and must stay whole. The last value has no positive counterpart in an int.
    for (int value : {0, 5, -5, 42, -42, 1999, 123456, -2147483647 - 1}) {
      char ours[32];
      char theirs[32];
      *AppendDecimal(ours, value, width) = '\0';
      std::snprintf(theirs, sizeof theirs, "%0*d", width, value);
      EXPECT_STREQ(ours, theirs) << value << " in width " << width;
    }
  }
}

}  // namespace
}  // namespace talven
