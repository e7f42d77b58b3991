#include "flags/flag_memo.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "flags/flag_check.h"
#include "flags/flag_test_support.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

class FlagMemoTest : public ContextTest {
 protected:
  void Compile(const std::string& control) {
    WriteFile("FLAGS.CTL", control);
    CompileFlagList(ctx, "FLAGS.CTL");
  }

  // Checks every field with a checker that keeps a memo of `records` and
  // with one that keeps none; both must give the same. `settingsAt` changes
  // the settings before a field is checked.
  template <typename Settings>
  void ExpectSameWithAndWithoutMemo(const std::vector<std::string>& fields, std::size_t records, Settings settingsAt) {
    FlagChecker plain(ctx, 0);
    FlagChecker memo(ctx, records);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      settingsAt(i);
      SCOPED_TRACE(::testing::Message() << "field " << i << " \"" << fields[i] << "\"");
      ASSERT_EQ(memo.CheckFlags(fields[i]), plain.CheckFlags(fields[i]));
      const FlagFindings& a = memo.findings();
      const FlagFindings& b = plain.findings();
      ASSERT_EQ(a.Unknown, b.Unknown);
      ASSERT_EQ(a.CaseErrors, b.CaseErrors);
      ASSERT_EQ(a.Duplicates, b.Duplicates);
      ASSERT_EQ(a.Redundant, b.Redundant);
      ASSERT_EQ(a.Changes, b.Changes);
      ASSERT_EQ(a.Corrected, b.Corrected);
    }
  }
};

// Random fields of known, misspelt, family, user, parameter and unknown
// flags, met again and again, under settings that change now and then,
// through a memo large enough to keep them all and through one so small
// that it is emptied many times.
TEST_F(FlagMemoTest, FieldsMetAgainGiveWhatTheCheckGives) {
  Compile(
      "FLAGS CM XA V32 V32B V34 G* #? #02 #09 Tyz IBN EMA\r\n"
      "UFLAGS ISDN PN*\r\n"
      "RFLAGS V32B <V32>\r\n"
      "RFLAGS EMA <UISDN,cm>\r\n"
      "OFLAGS V32T <V32B>\r\n"
      "OFLAGS OLDU <UISDN>\r\n"
      "OFLAGS DUO <XA,V34>\r\n");
  const std::vector<std::string> tokens = {
      "CM",      "cm",    "XA",    "V32",    "V32B",   "v32b",   "V34",   "V32T",  "OLDU",
      "DUO",     "ISDN",  "isdn",  "U",      "u",      "UISDN",  "IBN:1", "Ibn:2", "IBN",
      "EMA:a@b", "ema:x", "#02",   "#09",    "#02#09", "#02#17", "T*",    "TAB",   "T12",
      "G*",      "GUUCP", "PNfoo", "UPNbar", "upnQux", "XYZ",    "QQQ:1", "",      std::string(60, 'L')};
  const std::vector<std::string> separators = {",", ",", ",", ",,", "\r\n", std::string(1, '\0')};
  std::mt19937 random(20240914);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::vector<std::string> distinct;
  for (int i = 0; i < 400; ++i) {
    std::string field;
    for (int n = static_cast<int>(random() % 9); n >= 0; --n) field += pick(separators) + pick(tokens);
    distinct.push_back(field);
  }
  std::vector<std::string> fields;
  for (int i = 0; i < 4000; ++i) fields.push_back(distinct[random() % (i < 2000 ? 40 : distinct.size())]);
  auto settingsAt = [&](std::size_t i) {
    ctx.settings.AutoFlag = (i / 700) % 2 ? 'Y' : 'N';
    ctx.settings.NoCase = (i / 300) % 2 ? 'Y' : 'N';
  };
  for (std::size_t records : {kFlagMemoRecords, std::size_t{16}}) {
    SCOPED_TRACE(records);
    ExpectSameWithAndWithoutMemo(fields, records, settingsAt);
  }
}

// The flags fields of a real nodelist, whose nodes repeat the same few.
TEST_F(FlagMemoTest, RealFieldsGiveWhatTheCheckGives) {
  TALVEN_REQUIRE_REAL_DATA(real);
  std::string control = testing::ExampleFlagsControl("net5099");
  ASSERT_FALSE(control.empty()) << "examples/net5099/FLAGS.CTL";
  Compile(control);
  std::vector<std::string> fields;
  for (const char* list : {"/fidonet-2024/NODELIST.299", "/world-1996/NODELIST.003"}) {
    std::vector<std::string> more = testing::NodelistFlagsFields(real + list);
    ASSERT_FALSE(more.empty()) << list;
    fields.insert(fields.end(), more.begin(), more.end());
  }
  ASSERT_GT(fields.size(), 10000u);
  for (std::size_t records : {kFlagMemoRecords, std::size_t{256}}) {
    SCOPED_TRACE(records);
    ExpectSameWithAndWithoutMemo(fields, records, [](std::size_t) {});
  }
}

}  // namespace
}  // namespace talven
