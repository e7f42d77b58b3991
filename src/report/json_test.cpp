/*
 * Pins down the byte-for-byte round trip of strings, the shapes the reader takes, the texts it
 * refuses and its limits on depth, values and length. The refusal tests check only that no value
 * comes back, not which rule turned the text away.
 */
#include "report/json.h"

#include <gtest/gtest.h>

#include <string>

namespace talven {
namespace {

TEST(Json, EveryByteComesBackThroughItsEscape) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string written = JsonString(all);
  // The written form must be printable ASCII throughout, 0x20 to 0x7E, whatever bytes went in.
  for (char c : written) {
    EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_LT(static_cast<unsigned char>(c), 0x7F);
  }
  std::optional<JsonValue> read = ParseJson(written);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, all);
}

TEST(Json, HighBytesAreCodePage437Characters) {
  EXPECT_EQ(JsonString("M\x81ller \xE1"), "\"M\\u00fcller \\u00df\"");
  EXPECT_EQ(JsonString("a\"b\\c\x01\x7F"), "\"a\\\"b\\\\c\\u0001\\u007f\"");
  // A character outside code page 437 written by hand stays as UTF-8.
  EXPECT_EQ(ParseJson("\"\\u20ac\"")->text, "\xE2\x82\xAC");
  // A surrogate pair joins into the single character U+1F600, four bytes in UTF-8.
  EXPECT_EQ(ParseJson("\"\\ud83d\\ude00\"")->text, "\xF0\x9F\x98\x80");
}

TEST(Json, ReadsTheShapesItNeeds) {
  std::optional<JsonValue> v = ParseJson(" {\"a\": [1, -2, true, null], \"b\": {\"c\": \"d\"}, \"a\": 3} ");
  ASSERT_TRUE(v);
  long long n = 0;
  ASSERT_TRUE(v->Find("a"));
  EXPECT_TRUE(JsonInteger(*v->Find("a"), 0, 10, n));  // the last of a repeated name
  EXPECT_EQ(n, 3);
  EXPECT_EQ(v->Find("b")->Find("c")->text, "d");
  // Both members named "a" are kept in order; the first still holds the array of four, though Find
  // gives the later 3.
  EXPECT_EQ(v->members.front().value.items.size(), 4u);
}

TEST(Json, IntegersOnlyWithinRange) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"0", true},    {"-1", true},   {"65535", true},  {"65536", false},
               {"1.5", false}, {"1e3", false}, {"\"1\"", false}, {"99999999999999999999", false}};
  for (const Case& c : cases) {
    std::optional<JsonValue> v = ParseJson(c.text);
    // Each text here is valid JSON, so parsing must succeed and only the conversion may refuse.
    ASSERT_TRUE(v) << c.text;
    long long n = 0;
    EXPECT_EQ(JsonInteger(*v, -1, 65535, n), c.ok) << c.text;
  }
}

TEST(Json, RejectsWhatIsNotJson) {
  const char* cases[] = {"",
                         "{",
                         "{\"a\" 1}",
                         "[1,]",
                         "[1 2]",
                         "{\"a\":1,}",
                         "\"abc",
                         "\"a\nb\"",
                         "\"a\x1f\"",
                         "\"\\x\"",
                         "\"\\u12\"",
                         "\"\\udc00\"",
                         "\"\\ud800x\"",
                         "01",
                         "-",
                         "1.",
                         "tru",
                         "nul",
                         "[] []",
                         "{\"a\":}",
                         "{1: 2}",
                         "\"\\ud800\\u0041\""};
  for (const char* text : cases) EXPECT_FALSE(ParseJson(text)) << text;
}

TEST(Json, BoundedAgainstHostileText) {
  // Nesting deeper than the bound is refused, not recursed into.
  std::string deep(100000, '[');
  EXPECT_FALSE(ParseJson(deep));
  // The brackets are balanced, so depth alone decides between this text and the next one.
  std::string justDeepEnough = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  EXPECT_TRUE(ParseJson(justDeepEnough));
  std::string tooDeep = std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']');
  EXPECT_FALSE(ParseJson(tooDeep));
  // Too many values, and too long a text.
  std::string many = "[";
  for (std::size_t i = 0; i <= kJsonMaxValues; ++i) many += "0,";
  many += "0]";
  // The text has kJsonMaxValues + 2 items but is only about 1 MiB long, so it is the value count
  // that refuses it, not the length.
  EXPECT_FALSE(ParseJson(many));
  // The two quotes take the text just past the length limit.
  std::string huge = "\"" + std::string(kJsonMaxText, 'x') + "\"";
  EXPECT_FALSE(ParseJson(huge));
}

}  // namespace
}  // namespace talven
