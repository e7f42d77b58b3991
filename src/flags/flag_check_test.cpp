#include "flags/flag_check.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/log.h"
#include "fault_platform.h"
#include "files/file_ops.h"
#include "flags/flag_test_support.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

constexpr const char* kSmallControl =
    "FLAGS CM XA V32 V32B V34 G* #? #02 #09 Tyz IBN EMA\r\n"
    "UFLAGS ISDN PN*\r\n"
    "RFLAGS V32B <V32>\r\n"
    "RFLAGS EMA <UISDN,cm>\r\n"
    "OFLAGS V32T <V32B>\r\n"
    "OFLAGS OLDU <UISDN>\r\n"
    "OFLAGS DUO <XA,V34>\r\n"
    "OFLAGS XUUCP <GUUCP>\r\n";

class FlagCheckTest : public ContextTest {
 protected:
  // Under AUTO-FLAG every line's corrected field is made, so that the
  // tests can read it for clean lines too.
  FlagCheckTest() { ctx.settings.AutoFlag = 'Y'; }

  void Compile(const std::string& control) {
    WriteFile("FLAGS.CTL", control);
    CompileFlagList(ctx, "FLAGS.CTL");
  }
};

struct CheckCase {
  const char* field;
  int result;
  const char* unknown;
  const char* caseErrors;
  const char* duplicates;
  const char* redundant;
  const char* changes;
  const char* corrected;
};

TEST_F(FlagCheckTest, FieldsGiveTheirFindingsAndCorrectedField) {
  Compile(kSmallControl);
  FlagChecker checker(ctx);
  const CheckCase cases[] = {
      // field              result unknown  case    dup    redundant changes            corrected
      {",CM,XA,V34", 0, "", "", "", "", "", ",CM,XA,V34"},
      {",cm,XA", 1, "", ",cm", "", "", "", ",CM,XA"},
      {",V32T", 1, "", "", "", "", ",V32T -> V32B", ",V32B"},
      {",V32B,V32", 1, "", "", "", ",V32", "", ",V32B"},
      {",V32,V32B", 1, "", "", "", ",V32", "", ",V32B"},
      {",CM,CM", 1, "", "", ",CM", "", "", ",CM"},
      {",XYZ", 1, ",XYZ", "", "", "", "", ""},
      {",CM,U,ISDN", 0, "", "", "", "", "", ",CM,U,ISDN"},
      {",CM,UISDN", 0, "", "", "", "", "", ",CM,UISDN"},
      {",UISDN,CM", 1, "", "", "", "", ",UCM -> CM", ",CM,UISDN"},
      {",ISDN", 1, "", "", "", "", ",ISDN -> UISDN", ",U,ISDN"},
      {",IBN:24554,GUUCP,#02#09,TAB", 0, "", "", "", "", "", ",IBN:24554,GUUCP,#02#09,TAB"},
      {"", 0, "", "", "", "", "", ""},
      // family flags
      {",#02#17", 1, ",#02#17", "", "", "", "", ""},
      {",#?XX", 1, ",#?XX", "", "", "", "", ""},
      {",TXA,T12", 1, ",T12", "", "", "", "", ",TXA"},
      {",IBN:1,IBN:2,IBN,IBN", 1, "", "", ",IBN", "", "", ",IBN:1,IBN:2,IBN"},
      {",Ibn:24554", 1, "", ",Ibn:24554", "", "", "", ",IBN:24554"},
      {",U,PNfoo,ISDN", 0, "", "", "", "", "", ",U,PNfoo,ISDN"},
      // family flags respelled one after the other each keep their own text
      {",upnBar,upnQux", 1, "", ",UupnBar,UupnQux", "", "", "", ",UpnBar,pnQux"},
      // user flags and separators
      {",XYZ,U,QQQ,isdn", 1, ",XYZ,UQQQ", ",Uisdn", "", "", "", ",U,ISDN"},
      {",CM,U", 0, "", "", "", "", "", ",CM"},
      {",,,,,", 0, "", "", "", "", "", ""},
      {",CM\r\n,XA", 0, "", "", "", "", "", ",CM,XA"},
      {",CM,OLDU", 1, "", "", "", "", ",OLDU -> UISDN", ",CM,U,ISDN"},
      {",DUO,V34", 1, "", "", "", "", ",DUO -> XA,V34", ",XA,V34"},
      // a family flag's own text is found again when a replacement brings it
      {",GUUCP,XUUCP", 1, "", "", ",GUUCP", "", ",XUUCP -> GUUCP", ",GUUCP"},
      // redundant flags are listed as the field is written: user flags last
      {",OLDU,EMA,CM", 1, "", "", "", ",CM,UISDN", ",OLDU -> UISDN", ",EMA"},
      // a family pattern written after a U is no user flag to respell
      {",CM,U,#?", 1, ",U#?", "", "", "", "", ",CM"},
      {",CM,U,G*", 1, ",UG*", "", "", "", "", ",CM"},
      // nor is one written in another case respelled into the pattern
      {",g*,CM", 1, ",g*", "", "", "", "", ",CM"},
      {",G*,CM", 1, ",G*", "", "", "", "", ",CM"},
      // NAME:parameter is known by its name and keeps the parameter whole;
      // with an unknown name it is reported and still kept.
      {",CM,EMA:sysop@example.ru", 0, "", "", "", "", "", ",CM,EMA:sysop@example.ru"},
      {",EMA:a@example.ru,EMA:b@example.ru", 0, "", "", "", "", "", ",EMA:a@example.ru,EMA:b@example.ru"},
      {",ema:Sysop@Example.ru", 1, "", ",ema:Sysop@Example.ru", "", "", "", ",EMA:Sysop@Example.ru"},
      {",CM,BEER:cold,XYZ", 1, ",BEER:cold,XYZ", "", "", "", "", ",CM,BEER:cold"},
      {",IEM:sysop@example.ru", 1, ",IEM:sysop@example.ru", "", "", "", "", ",IEM:sysop@example.ru"},
      {",ibn:24554", 1, "", ",ibn:24554", "", "", "", ",IBN:24554"},
      {",CM,U,QQQ:1", 1, ",UQQQ:1", "", "", "", "", ",CM,U,QQQ:1"},
      // the flag after a lone U is a user flag as written, also when it
      // begins with U itself; a known user flag written with a second U is
      // a change to report
      {",CM,U,UQQQ:1", 1, ",UQQQ:1", "", "", "", "", ",CM,U,UQQQ:1"},
      {",CM,U,UQQQ", 1, ",UQQQ", "", "", "", "", ",CM"},
      {",CM,U,UISDN", 1, "", "", "", "", ",UUISDN -> UISDN", ",CM,U,ISDN"},
      // a user flag named with a U of its own keeps it; an own u is a U
      {",CM,U,ISDN,UuV:1", 1, ",UuV:1", "", "", "", "", ",CM,U,ISDN,UuV:1"},
      {",CM,U,ISDN,uV:1", 1, ",UuV:1", "", "", "", "", ",CM,U,ISDN,V:1"},
      // the same name with and without a parameter, or with another one,
      // are different flags; only the same text twice is a duplicate
      {",IBN,IBN:24554", 0, "", "", "", "", "", ",IBN,IBN:24554"},
      {",EMA:a@b,EMA:a@b", 1, "", "", ",EMA:a@b", "", "", ",EMA:a@b"},
  };
  // A parameter of 50 characters or more (a long host name or address) is
  // legal: the flag is known by its name and kept whole.
  const std::string host = "INA:" + std::string(60, 'h') + ".example.org";
  const std::string mail = "EMA:" + std::string(70, 'm') + "@example.org";
  const std::string user = "U,QQQ:" + std::string(80, 'q');
  const std::string longOnes[][3] = {
      // field, unknown, corrected
      {",CM,IBN:" + host.substr(4), "", ",CM,IBN:" + host.substr(4)},  {",CM," + mail, "", ",CM," + mail},
      {",XA,ema:" + mail.substr(4), "", ",XA,EMA:" + mail.substr(4)},  {",CM," + host, "," + host, ",CM," + host},
      {",CM," + user, ",UQQQ:" + std::string(80, 'q'), ",CM," + user},
  };
  for (const auto& [field, unknown, corrected] : longOnes) {
    SCOPED_TRACE(field);
    checker.CheckFlags(field);
    EXPECT_EQ(checker.findings().Unknown, unknown);
    EXPECT_EQ(checker.findings().Corrected, corrected);
  }
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(checker.CheckFlags(c.field), c.result);
    const FlagFindings& f = checker.findings();
    EXPECT_EQ(f.Unknown, c.unknown);
    EXPECT_EQ(f.CaseErrors, c.caseErrors);
    EXPECT_EQ(f.Duplicates, c.duplicates);
    EXPECT_EQ(f.Redundant, c.redundant);
    EXPECT_EQ(f.Changes, c.changes);
    EXPECT_EQ(f.Corrected, c.corrected);
  }
}

// Wherever a NUL or a run of separators stands, the field must read as
// its plain form does. A NUL
// ends the field; commas and line ends in any run read as one comma.
TEST_F(FlagCheckTest, FieldsReadAlikeWhereverTheirSeparatorsAndNulStand) {
  Compile(kSmallControl);
  FlagChecker checker(ctx);
  struct Result {
    int result;
    FlagFindings findings;
  };
  auto check = [&](const std::string& field) { return Result{checker.CheckFlags(field), checker.findings()}; };
  auto expectSame = [](const Result& a, const Result& b) {
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.findings.Unknown, b.findings.Unknown);
    EXPECT_EQ(a.findings.CaseErrors, b.findings.CaseErrors);
    EXPECT_EQ(a.findings.Duplicates, b.findings.Duplicates);
    EXPECT_EQ(a.findings.Redundant, b.findings.Redundant);
    EXPECT_EQ(a.findings.Changes, b.findings.Changes);
    EXPECT_EQ(a.findings.Corrected, b.findings.Corrected);
  };
  // Known, family, user, unknown (with bytes below ',' that are no
  // separators), case-error, duplicate and redundant flags.
  const std::string field = ",CM,XA,V34,IBN:24554,GUUCP,#02#09,TAB,X!Y*Z&W Q,cm,V32B,V32,XA,Ibn:7,QQQ,U,ISDN";
  for (std::size_t at = 0; at <= field.size(); ++at) {
    SCOPED_TRACE(at);
    std::string cut = field.substr(0, at) + '\0' + field.substr(at);
    expectSame(check(cut), check(field.substr(0, at)));
  }
  const Result plain = check(field);
  EXPECT_EQ(plain.findings.Unknown, ",X!Y*Z&W Q,QQQ");
  EXPECT_EQ(plain.findings.Corrected, ",CM,XA,V34,IBN:24554,GUUCP,#02#09,TAB,V32B,IBN:7,U,ISDN");
  for (const char* run : {",,", ",\r\n", "\r", "\n", "\r\n,,\n"}) {
    for (std::size_t at = field.find(','); at != std::string::npos; at = field.find(',', at + 1)) {
      SCOPED_TRACE(std::to_string(at) + " " + run);
      expectSame(check(field.substr(0, at) + run + field.substr(at + 1)), plain);
    }
  }
}

// Without AUTO-FLAG a line with findings still has its corrected field,
// as its report suggests it.
TEST_F(FlagCheckTest, WithoutAutoFlagLinesWithFindingsAreCorrected) {
  Compile(kSmallControl);
  ctx.settings.AutoFlag = 'N';
  FlagChecker checker(ctx);
  const struct {
    const char* field;
    const char* corrected;
  } cases[] = {{",cm,XA", ",CM,XA"}, {",V32B,U,ISDN,V32", ",V32B,U,ISDN"}, {",V32T,XYZ", ",V32B"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(checker.CheckFlags(c.field), 1);
    EXPECT_EQ(checker.findings().Corrected, c.corrected);
  }
}

TEST_F(FlagCheckTest, NoCaseHidesCaseErrorsButKeepsTheCorrection) {
  Compile(kSmallControl);
  ctx.settings.NoCase = 'Y';
  FlagChecker checker(ctx);
  EXPECT_EQ(checker.CheckFlags(",cm,XA"), 0);
  EXPECT_EQ(checker.findings().CaseErrors, "");
  EXPECT_EQ(checker.findings().Corrected, ",CM,XA");
}

// A list is a comma list of whole entries, each one of the allowed texts.
void ExpectWholeEntries(const std::string& list, const std::string& allowedPrefix) {
  if (list.empty()) return;
  ASSERT_EQ(list[0], ',');
  std::stringstream s(list.substr(1));
  std::string entry;
  while (std::getline(s, entry, ',')) EXPECT_EQ(entry.rfind(allowedPrefix, 0), 0u) << entry;
}

TEST_F(FlagCheckTest, HugeFieldsAreCutAtTheListCapacities) {
  std::string control;
  for (int i = 0; i < 300; ++i) control += (i % 20 ? " F" : "\r\nFLAGS F") + std::to_string(i);
  Compile(control + "\r\n");
  FlagChecker checker(ctx);

  std::string known;  // 300 distinct known flags: more than the flag set holds
  for (int i = 0; i < 300; ++i) known += ",F" + std::to_string(i);
  EXPECT_EQ(checker.CheckFlags(known), 0);
  EXPECT_LE(checker.findings().Corrected.size(), kFlagListCapacity);
  ExpectWholeEntries(checker.findings().Corrected, "F");

  std::string unknown;  // 100 000 characters of unknown and over-long flags
  while (unknown.size() < 100'000) unknown += ",X" + std::to_string(unknown.size()) + std::string(70, 'x');
  EXPECT_EQ(checker.CheckFlags(unknown + known), 1);
  const FlagFindings& f = checker.findings();
  EXPECT_EQ(f.Unknown.size(), kFlagListCapacity);
  EXPECT_LE(f.Corrected.size(), kFlagListCapacity);
  ExpectWholeEntries(f.Corrected, "F");

  std::string duplicates;
  for (int i = 0; i < 5000; ++i) duplicates += ",F1";
  EXPECT_EQ(checker.CheckFlags(duplicates), 1);
  EXPECT_EQ(checker.findings().Duplicates.size(), kFlagListCapacity - kFlagListCapacity % 3);
  EXPECT_EQ(checker.findings().Corrected, ",F1");

  EXPECT_EQ(checker.CheckFlags(std::string(100'000, ',')), 0);
  EXPECT_EQ(checker.findings().Corrected, "");
}

// A full set finds each flag again, exactly or (for a redundancy rule) in
// any letter case, however many flags share its place in the set's table.
TEST_F(FlagCheckTest, AFullSetFindsEveryDuplicateAndRedundantFlag) {
  std::string control = "RFLAGS F0 <";
  for (int i = 85; i <= 100; ++i) control += (i > 85 ? ",f" : "f") + std::to_string(i);  // entered last
  control += ">\r\n";
  for (std::size_t i = 0; i < kFlagSetSize + 10; ++i) control += (i % 20 ? " F" : "\r\nFLAGS F") + std::to_string(i);
  Compile(control + "\r\n");
  FlagChecker checker(ctx);

  std::string full, duplicates, redundant;
  for (std::size_t i = 0; i < kFlagSetSize; ++i) full += ",F" + std::to_string(i);
  for (std::size_t i = 0; i < kFlagSetSize && duplicates.size() < kFlagListCapacity; ++i)
    duplicates += ",F" + std::to_string(i);
  for (int i = 85; i <= 100; ++i) redundant += ",F" + std::to_string(i);
  EXPECT_EQ(checker.CheckFlags(full + full), 1);
  EXPECT_EQ(checker.findings().Duplicates, duplicates.substr(0, kFlagListCapacity));
  EXPECT_EQ(checker.findings().Redundant, redundant);
}

// A corrected field checked again stays as it is: a flag text too long for
// its entry is never cut into another text, and a user flag is read alike
// in both of its forms. The first field is the one
// the fuzzer found: the pieces #02 and #09 are known, the 50 bytes are not.
TEST_F(FlagCheckTest, OverLongFlagsAreNeverCutIntoOtherFlags) {
  Compile(kSmallControl);
  FlagChecker checker(ctx);
  const std::string eb8(8, '\xEB'), f5(11, '\xF5'), eb11(11, '\xEB');
  const std::string fields[] = {
      ",#02" + eb8 + "V32BIS" + eb8 + f5 + eb11 + "#09",
      ",CM,#02" + std::string(44, '#') + "#09,XA",
      ",CM,G" + std::string(60, 'x'),
      ",IBN:" + std::string(60, '1'),
      ",U,PN" + std::string(60, 'y'),
      ",T" + std::string(60, 'z'),
      // A flag U:x has no name before its colon, written after a U of its
      // own or after a lone U alike (also found by the fuzzer).
      ",CM,U,ISDN,B,U:\x96,XA",
      ",CM,U:x,U,ISDN",
      ",CM,U,,UQQQ:1,U,UC3r V3:x",
      // A user flag whose name begins with U or u is written with its own
      // U: without it, it would be read as carrying that U itself. One
      // written with its own u is entered with a U, so it stays a user flag.
      ",CM,U,ISDN,V:1,UuV:1",
      ",CM,U,UuV:1,ISDN",
      ",CM,U,UUV:1",
      ",CM,U,ISDN,uV:1",
      // A flag with a parameter is no exception.
      ",CM,T" + std::string(50, '\x82') + ":",
      ",IBN:" + std::string(50, '2') + ",EMA:" + std::string(50, 'e'),
  };
  for (const std::string& field : fields) {
    SCOPED_TRACE(field);
    checker.CheckFlags(field);
    const std::string corrected = checker.findings().Corrected;
    std::stringstream s(corrected);
    // Only a flag with a parameter may be longer than an entry's text.
    for (std::string entry; std::getline(s, entry, ',');)
      EXPECT_LE(entry.size(), entry.find(':') == std::string::npos ? kFlagEntryLimit : kFlagWithParameterLimit);
    checker.CheckFlags(corrected);
    EXPECT_EQ(checker.findings().Corrected, corrected);
  }
}

// Random fields of user flags in every style (a lone U, flags glued to
// their U, flags that begin with U or u themselves, replacements that bring
// in user flags) give a corrected field that reads the same when it is
// checked again.
TEST_F(FlagCheckTest, CorrectedUserFlagsReadTheSameWhenCheckedAgain) {
  Compile(kSmallControl);
  FlagChecker checker(ctx);
  const char* tokens[] = {"U",      "u",   "UQQQ:1", "UISDN", "ISDN",  "uISDN", "CM",  "XA",   "UUV",
                          "UuV:1",  "uV",  "OLDU",   "EMA:x", "V32B",  "V32",   "XYZ", "UPNa", "upnB",
                          "QQQ:12", "UUU", "Ucm",    "U:x",   "IBN:1", "GUUCP", "#02", "TAB"};
  std::uint32_t seed = 11;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string field;
    for (std::uint32_t i = 0, n = 1 + next(7); i < n; ++i) field += std::string(",") + tokens[next(std::size(tokens))];
    SCOPED_TRACE(field);
    checker.CheckFlags(field);
    const std::string corrected = checker.findings().Corrected;
    checker.CheckFlags(corrected);
    ASSERT_EQ(checker.findings().Corrected, corrected);
  }
}

TEST_F(FlagCheckTest, WithoutUsableLookupFieldsPassUnchanged) {
  WriteFile("QUICK.LST", std::string(300, 'A'));
  FlagChecker checker(ctx);
  EXPECT_EQ(checker.CheckFlags(",CM,XYZ,U,ISDN"), 0);
  EXPECT_EQ(checker.findings().Corrected, ",CM,XYZ,U,ISDN");
  EXPECT_EQ(checker.findings().Unknown, "");
}

struct ReportCase {
  char flags, autoFlag;
  std::vector<std::string> lines;
};

TEST_F(FlagCheckTest, ReportLinesFollowTheFlagSettings) {
  FlagFindings f;
  f.Duplicates = ",CM";
  f.Corrected = ",CM,XA";
  f.Changes = ",V32T -> V32B";
  const ReportCase cases[] = {
      {'Y',
       'N',
       {"Duplicate Flags              : ,CM", "Change Requested (old -> new): ,V32T -> V32B",
        "Suggested Flags              : ,CM,XA"}},
      {'N',
       'Y',
       {"Duplicate Flags              : ,CM", "Replaced(Current -> Correct) : ,V32T -> V32B",
        "Auto Corrected Flags         : ,CM,XA"}},
      {'Y',
       'Y',
       {"Duplicate Flags              : ,CM", "Change Requested (old -> new): ,V32T -> V32B",
        "Replaced(Current -> Correct) : ,V32T -> V32B", "Auto Corrected Flags         : ,CM,XA",
        "Suggested Flags              : ,CM,XA"}},
  };
  for (const ReportCase& c : cases) {
    ctx.settings.Flags = c.flags;
    ctx.settings.AutoFlag = c.autoFlag;
    EXPECT_EQ(FlagReportLines(f, ctx.settings), c.lines);
  }
  ctx.settings.Flags = 'Y';
  EXPECT_TRUE(FlagReportLines(FlagFindings{}, ctx.settings).empty());
  f = FlagFindings{};
  f.Unknown = ",X";
  f.CaseErrors = ",cm";
  f.Redundant = ",V32";
  EXPECT_EQ(FlagReportLines(f, ctx.settings),
            (std::vector<std::string>{"Unknown Flags                : ,X", "Warning, Case error          : ,cm",
                                      "Redundant Flags              : ,V32"}));
}

TEST_F(FlagCheckTest, ReportGoesToLogAndStatisticsFile) {
  Compile(kSmallControl);
  ctx.settings.LogLevel = 3;
  ctx.settings.Flags = 'Y';
  ctx.settings.AutoFlag = 'N';
  ASSERT_EQ(OpenLog(ctx), 0);
  ASSERT_EQ(OpenStatsFile(ctx, "TALVEN.ERR"), 0);
  {
    FlagChecker checker(ctx);
    WriteStatsLine(ctx, "own line");
    ASSERT_EQ(checker.CheckFlags(",CM,CM,XA"), 1);
    checker.ReportFlagFindings(0, 'Y');
    // A long unknown list makes a line past 263 characters; it is written whole.
    std::string many;
    for (int i = 0; i < 60; ++i) many += ",QQ" + std::to_string(i);
    ASSERT_EQ(checker.CheckFlags(many), 1);
    checker.ReportFlagFindings(0, 0);
  }
  CloseStatsFile(ctx);
  CloseStatsFile(ctx);
  WriteStatsLine(ctx, "after close");  // ignored
  EXPECT_EQ(ReadFile("TALVEN.ERR"),
            "own line\r\nDuplicate Flags              : ,CM\r\nSuggested Flags              : ,CM,XA\r\n");
  CloseLog(ctx);
  std::string log = LogText();
  EXPECT_NE(log.find(" - Duplicate Flags              : ,CM\r\n"), std::string::npos);
  EXPECT_NE(log.find(" - Suggested Flags              : ,CM,XA\r\n"), std::string::npos);
  std::size_t unknown = log.find("Unknown Flags                : ,QQ0,");
  ASSERT_NE(unknown, std::string::npos);
  EXPECT_GT(log.find("\r\n", unknown) - unknown, 263u);
}

TEST_F(FlagCheckTest, StatisticsFileThatCannotBeCreatedIsLogged) {
  ctx.settings.LogLevel = 1;
  ASSERT_EQ(OpenLog(ctx), 0);
  EXPECT_EQ(OpenStatsFile(ctx, "missing-dir/TALVEN.ERR"), 1);
  WriteStatsLine(ctx, "nowhere");
  CloseLog(ctx);
  EXPECT_NE(LogText().find("Could not open stats file ! missing-dir/TALVEN.ERR\r\n"), std::string::npos);
  EXPECT_TRUE(ctx.fileOperationFailed);  // the run does not end as if all went well
}

TEST_F(FlagCheckTest, StatisticsFileThatCannotBeWrittenKeepsThePreviousOne) {
  WriteFile("TALVEN.ERR", "previous statistics\r\n");
  testing::FaultPlatform faulty(platform);
  faulty.FailNth(testing::FaultOp::kWrite, 2, ENOSPC);
  RunContext run(faulty, kDosBuild);
  ASSERT_EQ(OpenStatsFile(run, "TALVEN.ERR"), 0);
  WriteStatsLine(run, "first line");
  EXPECT_EQ(ReadFile("TALVEN.ERR"), "previous statistics\r\n");  // nothing under the real name yet
  CloseStatsFile(run);
  EXPECT_EQ(ReadFile("TALVEN.ERR"), "previous statistics\r\n");
  EXPECT_TRUE(run.fileOperationFailed);
  EXPECT_TRUE(TemporariesIn(".").empty());

  RunContext good(platform, kDosBuild);
  ASSERT_EQ(OpenStatsFile(good, "TALVEN.ERR"), 0);
  WriteStatsLine(good, "new");
  CloseStatsFile(good);
  EXPECT_EQ(ReadFile("TALVEN.ERR"), "new\r\n");
}

// The network's own FLAGS.CTL against the flags that the 2024 nodelist carries.
TEST_F(FlagCheckTest, ExampleFlagSetAcceptsTheRealNodelist) {
  TALVEN_REQUIRE_REAL_DATA(real);
  std::string control = testing::ExampleFlagsControl("net250");
  ASSERT_FALSE(control.empty()) << "examples/net250/FLAGS.CTL";
  Compile(control);

  const std::vector<std::string> fields = testing::NodelistFlagsFields(real + "/fidonet-2024/NODELIST.299");
  ASSERT_FALSE(fields.empty());
  FlagChecker checker(ctx);
  const int lines = static_cast<int>(fields.size());
  int flagged = 0;
  std::map<std::string, int> unknown;
  for (const std::string& field : fields) {
    if (checker.CheckFlags(field) == 1 && !checker.findings().Unknown.empty()) {
      ++flagged;
      ++unknown[checker.findings().Unknown];
    }
  }
  EXPECT_GT(lines, 1000);
  std::string listing;
  for (const auto& [list, count] : unknown) listing += list + " x" + std::to_string(count) + "\n";
  EXPECT_LT(flagged * 50, lines) << listing;
}

// The second example net's flag set (the flag standard's) against the 2024
// nodelist: the only findings are the flags that really are wrong there.
TEST_F(FlagCheckTest, StandardFlagSetFindsOnlyTheWrongFlagsOfTheRealNodelist) {
  TALVEN_REQUIRE_REAL_DATA(real);
  std::string control = testing::ExampleFlagsControl("net5099");
  ASSERT_FALSE(control.empty()) << "examples/net5099/FLAGS.CTL";
  Compile(control);

  const std::vector<std::string> fields = testing::NodelistFlagsFields(real + "/fidonet-2024/NODELIST.299");
  ASSERT_FALSE(fields.empty());
  FlagChecker checker(ctx);
  const int lines = static_cast<int>(fields.size());
  std::map<std::string, int> findings;
  for (const std::string& field : fields) {
    if (checker.CheckFlags(field) == 0) continue;
    const FlagFindings& f = checker.findings();
    for (const auto& [kind, list] : {std::pair<const char*, const std::string&>{"unknown", f.Unknown},
                                     {"case", f.CaseErrors},
                                     {"duplicate", f.Duplicates},
                                     {"redundant", f.Redundant},
                                     {"changed", f.Changes}}) {
      std::size_t pos = 0;
      while (pos < list.size()) {
        std::size_t next = list.find(',', pos + 1);
        std::string item = list.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        ++findings[std::string(kind) + " " +
                   item.substr(0, item.find(':') == std::string::npos ? item.size() : item.find(':') + 1)];
        pos = next == std::string::npos ? list.size() : next;
      }
    }
    // Flags with a parameter stay in the corrected field, unknown or not.
    std::string corrected = f.Corrected;
    if (field.find("BEER:") != std::string::npos) {
      EXPECT_NE(corrected.find("BEER:"), std::string::npos) << field;
    }
  }
  EXPECT_GT(lines, 1000);
  std::string listing;
  for (const auto& [finding, count] : findings) listing += finding + " x" + std::to_string(count) + "\n";
  // BEER: is a joke, V22B no modem standard, and DO4 no user flag of the
  // zone (it follows a U).
  EXPECT_EQ(listing, "unknown BEER: x16\nunknown UDO4: x1\nunknown V22B x1\n");
}

}  // namespace
}  // namespace talven
