#include "flags/flag_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/text.h"
#include "core/log.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

// Every test here gets an open log at level 5, so a step can be judged by what it reports as well
// as by what it writes.
class FlagLookupTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // The level is set before the log is opened, and both follow the base set-up, which has to
    // come first.
    ctx.settings.LogLevel = 5;
    ASSERT_EQ(OpenLog(ctx), 0);
  }
  // Closes the log before reading it, so that all lines written so far are in the text, then opens
  // it again so that later steps of the same test can still log.
  std::string Log() {
    CloseLog(ctx);
    std::string text = LogText();
    OpenLog(ctx);
    return text;
  }
  // Builds the expected bytes of one block: the text, then NULs up to kFlagBlockSize. The text
  // must be shorter than a block, or no terminator is left and the blocks after it would shift.
  static std::string Block(const std::string& text) {
    std::string block(kFlagBlockSize, '\0');
    block.replace(0, text.size(), text);
    return block;
  }
};

TEST_F(FlagLookupTest, CompileWritesThreeFixedBlocksAndReportsDuplicates) {
  // The reported line numbers count the comment and the blank line too, so adding or removing a
  // line here changes the expected messages below.
  WriteFile("FLAGS.CTL",
            "; accepted flags\r\n"
            "flags CM XA\r\n"
            "\r\n"
            "FLAGSET V34\r\n"
            "FLAGS CM,XA,CM\r\n"
            "UFLAGS ISDN\r\n"
            "FLAGS UISDN " +
                std::string(49, 'L') +
                "\r\n"
                "RFLAGS V32B <V32,MNP>\r\n"
                "RFLAGS V32B <V42>\r\n"
                "OFLAGS V32T <V32B>\r\n"
                "OFLAGS LONG <" +
                std::string(50, 'R') +
                ">\r\n"
                "OFLAGS V32T <X>\r\n"
                "RFLAGS EMPTY\r\n"
                "OTHER CM\r\n"
                "FLAGS MO" +
                std::string(1, '\0') +
                "LO\r\n"
                "OFLAGS  V32BIS   <V32B  \r\n");
  CompileFlagList(ctx, "FLAGS.CTL");
  // FLAGSET works like FLAGS, UFLAGS ISDN is stored as UISDN, and the NUL in MO, LO separates two
  // flags. The flag of 49 letters is dropped without a message, while the 50-letter replacement
  // leaves its entry as LONG,<>. RFLAGS EMPTY has no bracketed value and writes nothing, and the
  // unclosed <V32B of the last line is closed.
  EXPECT_EQ(ReadFile("QUICK.LST"), Block(",CM,XA,V34,UISDN,MO,LO,,") + Block(",V32B,<V32,MNP>,") +
                                       Block(",V32T,<V32B>,LONG,<>,V32BIS,<V32B>,"));
  EXPECT_EQ(platform.console,
            "Ignoring duplicate flag <CM> on line 5Ignoring duplicate flag <XA> on line 5"
            "Ignoring duplicate flag <CM> on line 5Ignoring duplicate flag <UISDN> on line 7"
            "Ignoring duplicate redundant flag <V32B> on line 9"
            "Ignoring duplicate replacement flag <V32T> on line 12");
}

TEST_F(FlagLookupTest, EmptyControlFileGivesEmptyLists) {
  WriteFile("FLAGS.CTL", "");
  CompileFlagList(ctx, "FLAGS.CTL");
  // The known flags end with one comma more than the rules do, so an empty list of them is two
  // commas and an empty rule list is one.
  EXPECT_EQ(ReadFile("QUICK.LST"), Block(",,") + Block(",") + Block(","));
}

TEST_F(FlagLookupTest, MissingControlFileLeavesQuickListAlone) {
  WriteFile("QUICK.LST", "old");
  CompileFlagList(ctx, "FLAGS.CTL");
  EXPECT_EQ(ReadFile("QUICK.LST"), "old");
  EXPECT_NE(Log().find("Unable to open FLAGS.CTL"), std::string::npos);
}

TEST_F(FlagLookupTest, OversizedControlFilesFillTheBlocksAndNoMore) {
  // 2000 distinct flags, then one 10 MB line without a line end.
  std::string ctl;
  for (int i = 0; i < 2000; ++i) ctl.append("FLAGS F").append(std::to_string(i)).append("\n");
  for (int i = 0; i < 2000; ++i) ctl.append("RFLAGS R").append(std::to_string(i)).append(" <A,B>\n");
  ctl += "FLAGS ";
  while (ctl.size() < 10'000'000) ctl.append("Q").append(std::to_string(ctl.size())).append(" ");
  WriteFile("FLAGS.CTL", ctl);
  CompileFlagList(ctx, "FLAGS.CTL");

  std::string quick = ReadFile("QUICK.LST");
  ASSERT_EQ(quick.size(), kFlagFileSize);
  for (int i = 0; i < 3; ++i) {
    std::string block = quick.substr(i * kFlagBlockSize, kFlagBlockSize);
    // From its first NUL on, a block may hold nothing but NULs, so no remains of a dropped entry
    // can follow the list.
    std::size_t end = block.find('\0');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(block.find_first_not_of('\0', end), std::string::npos) << "filler of block " << i;
  }
  std::string known = quick.substr(0, quick.find('\0'));
  EXPECT_GT(known.size(), 2400u);
  EXPECT_EQ(known.substr(known.size() - 2), ",,");
  EXPECT_EQ(known.find(",Q"), std::string::npos);  // the list was full before the long line
  std::string rules = quick.substr(kFlagBlockSize, quick.find('\0', kFlagBlockSize) - kFlagBlockSize);
  // The rules must end with a whole entry: one that no longer fits is left out, not cut in the
  // middle of its value.
  EXPECT_EQ(rules.substr(rules.size() - 7), ",<A,B>,");
  EXPECT_NE(Log().find("list full"), std::string::npos);
}

TEST_F(FlagLookupTest, DamagedQuickListIsNotLoadedAndGetsRecompiled) {
  WriteFile("FLAGS.CTL", "FLAGS CM\r\n");
  const std::string damaged[] = {
      "",
      std::string(100, ','),
      std::string(kFlagFileSize, 'A'),                                // no terminators
      Block(",CM,") + Block(",") + std::string(kFlagBlockSize, ','),  // last block unterminated
      Block("CM,") + Block(",") + Block(","),                         // not a list
  };
  for (const std::string& bytes : damaged) {
    WriteFile("QUICK.LST", bytes);
    EXPECT_EQ(LoadFlagLookup(ctx), nullptr);
    // Same stamps as FLAGS.CTL: the damage alone forces the compile.
    DosStamp stamp;
    ASSERT_TRUE(platform.GetStamp("FLAGS.CTL", stamp));
    // With equal stamps the dates give no reason to compile, so a lookup that knows CM afterwards
    // proves that the damage was noticed.
    ASSERT_TRUE(platform.SetStamp("QUICK.LST", stamp));
    RefreshFlagLookup(ctx);
    auto lookup = LoadFlagLookup(ctx);
    ASSERT_NE(lookup, nullptr);
    EXPECT_TRUE(lookup->IsKnown("CM"));
  }
  EXPECT_NE(Log().find("QUICK.LST missing or damaged"), std::string::npos);
}

TEST_F(FlagLookupTest, RecompilesExactlyWhenTheStampsDiffer) {
  WriteFile("FLAGS.CTL", "FLAGS CM\r\n");
  RefreshFlagLookup(ctx);  // no QUICK.LST yet
  ASSERT_TRUE(Exists("QUICK.LST"));
  DosStamp control, quick;
  ASSERT_TRUE(platform.GetStamp("FLAGS.CTL", control));
  ASSERT_TRUE(platform.GetStamp("QUICK.LST", quick));
  EXPECT_EQ(control.date, quick.date);
  EXPECT_EQ(control.time, quick.time);
  EXPECT_FALSE(IsFlagCompileNeeded(ctx));
  std::string log = Log();
  EXPECT_NE(log.find("Compiling Flag lookup file from FLAGS.CTL."), std::string::npos);
  EXPECT_NE(log.find("Reset file time stamp"), std::string::npos);
  EXPECT_NE(log.find("Compile of flags.ctl is not required (same dates)."), std::string::npos);
  EXPECT_NE(platform.console.find("Compile completed."), std::string::npos);

  // FLAGS.CTL edited: a new stamp, older or newer, means a compile.
  WriteFile("FLAGS.CTL", "FLAGS CM XA\r\n");
  ASSERT_TRUE(platform.SetStamp("FLAGS.CTL", DosStamp{static_cast<std::uint16_t>(quick.date - 1), quick.time}));
  EXPECT_TRUE(IsFlagCompileNeeded(ctx));
  RefreshFlagLookup(ctx);
  EXPECT_TRUE(LoadFlagLookup(ctx)->IsKnown("XA"));
  EXPECT_FALSE(IsFlagCompileNeeded(ctx));
  EXPECT_NE(Log().find("Compile of flags.ctl is required."), std::string::npos);

  // Without FLAGS.CTL its date counts as unreadable: compile wanted, old lists kept.
  platform.RemoveFile("FLAGS.CTL");
  EXPECT_TRUE(IsFlagCompileNeeded(ctx));
  RefreshFlagLookup(ctx);
  EXPECT_TRUE(LoadFlagLookup(ctx)->IsKnown("XA"));
  log = Log();
  EXPECT_NE(log.find("Unable to read FLAGS.CTL date"), std::string::npos);
  EXPECT_NE(log.find("Unable to get file time stamp FLAGS.CTL"), std::string::npos);
}

// Short keys are packed into a word: their hash and folded form must tell
// them apart exactly (the folded form without regard to case), whatever
// bytes they hold, letters next to the letter ranges and bytes above 0x7F
// included.
TEST(FlagKeyForms, TellShortKeysApartExactly) {
  // A fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 random(25);
  // The length is given because the NUL inside would otherwise end the string. Pairs such as @ and
  // `, [ and {, or 0xC1 and 0xE1 differ only in bit 0x20, just as A and a do, so folding by that
  // bit alone would wrongly merge them.
  const std::string alphabet("aAzZ@[`{\x80\xe1\xc1\0,#", 14);
  auto key = [&] {
    // Lengths run from 0 to 8 bytes, the most a 64-bit word can hold.
    std::string k(random() % 9, ' ');
    for (char& c : k) c = alphabet[random() % alphabet.size()];
    return k;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string a = key();
    // Every third pair starts out equal, since random keys would seldom match. When i is also a
    // multiple of 5, as at 15, the pair is one key in two letter cases.
    std::string b = i % 3 ? key() : a;
    if (i % 5 == 0)  // the same key in other letter cases
      for (std::size_t j = 0; j < b.size(); ++j) b[j] = random() % 2 ? ToUpperAscii(b[j]) : ToLowerAscii(b[j]);
    // Equal hashes alone do not fail the test, as long as SameFlagKey then tells the two keys
    // apart.
    ASSERT_EQ(FlagKeyHash(a) == FlagKeyHash(b) && SameFlagKey(a, b), a == b)
        << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
    // Folded forms are compared only between keys of equal length; nothing is asked of them across
    // lengths.
    if (a.size() == b.size()) {
      ASSERT_EQ(FoldFlagKey(a) == FoldFlagKey(b), EqualsNoCase(a, b))
          << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
    }
  }
}

// The indexes must answer exactly what a plain search of the texts answers,
// also for texts that no compile would write (damaged or hand-made files).
TEST(FlagLookupIndex, AnswersLikeASearchOfTheTexts) {
  std::mt19937 random(250);
  const std::string alphabet = "AaB,,<>";
  auto text = [&](std::size_t n) {
    std::string t = ",";
    for (std::size_t i = 0; i < n; ++i) t += alphabet[random() % alphabet.size()];
    return t;
  };
  // The expected value of a rule, from just after its < to the closing > and at most 79 bytes;
  // without a closing mark it runs to the end of the text. In ",A,<B,a>," the value of A starts at
  // offset 4 and is "B,a".
  auto value = [](const std::string& list, std::size_t at, bool lineEnd) {
    std::string_view rest = std::string_view(list).substr(at);
    std::size_t end = lineEnd ? rest.find_first_of(">\r\n") : rest.find('>');
    return std::string(rest.substr(0, std::min<std::size_t>(end == std::string::npos ? rest.size() : end, 79)));
  };
  for (int round = 0; round < 300; ++round) {
    std::string known = text(40), redundancy = text(40), replacements = text(40);
    FlagLookup lookup(known, redundancy, replacements);
    std::string upper = ToUpper(known);
    for (int probe = 0; probe < 40; ++probe) {
      // The leading comma is cut off, which leaves 1 to 3 characters that may themselves be commas
      // or brackets.
      std::string flag = text(1 + random() % 3).substr(1);
      if (flag.empty()) continue;
      SCOPED_TRACE(known + " | " + redundancy + " | " + replacements + " : " + flag);
      EXPECT_EQ(lookup.IsKnown(flag), known.find(std::string(",").append(flag).append(",")) != std::string::npos);

      std::string_view spelling;
      // Upper-casing keeps every offset, so a place found in the upper-cased text is valid in the
      // original, where the stored spelling is read.
      std::size_t at = upper.find(std::string(",").append(ToUpper(flag)).append(","));
      ASSERT_EQ(lookup.FindOtherCase(flag, spelling), at != std::string::npos);
      if (at != std::string::npos) {
        std::string rest = known.substr(at + 1);
        // The spelling ends at the next comma even when the flag holds one: in ",a,A,B," the flag
        // "A,a" is found at 0, but the spelling is only "a". It is cut at 49 bytes.
        EXPECT_EQ(spelling, rest.substr(0, std::min<std::size_t>(rest.find(','), 49)));
      }
      std::string pattern = "," + flag + ",<";
      std::string_view found;
      // The first match decides, so when a damaged text holds two rules for a flag, the index must
      // answer with the earlier one.
      at = redundancy.find(pattern);
      ASSERT_EQ(lookup.FindRedundancyRule(flag, found), at != std::string::npos);
      if (at != std::string::npos) {
        EXPECT_EQ(found, value(redundancy, at + pattern.size(), false));
      }
      at = replacements.find(pattern);
      ASSERT_EQ(lookup.FindReplacement(flag, found), at != std::string::npos);
      if (at != std::string::npos) {
        EXPECT_EQ(found, value(replacements, at + pattern.size(), true));
      }
    }
  }
}

}  // namespace
}  // namespace talven
