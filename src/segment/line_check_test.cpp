/*
 * Feeds short nodelist lines to the line checker and compares findings, error counts, identity
 * results, rebuilt lines, separators and log text with fixed expectations. Most tests go through
 * Check(), which runs a list of lines as one file, so the first line must suit the `segment` set
 * up beforehand. Tests that look at the context itself make their own LineContext, call
 * StartFile() and then split or check line by line. The fixture's settings and segment are shared
 * state: a test changes them before its lines run, and a table-driven test sets them again for
 * each case.
 */
#include "segment/line_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "core/log.h"
#include "test_platform.h"

namespace talven {
namespace {

// What one line gave. `text` is the findings text, but after an identity error it holds the second
// identity message instead, so a table can expect either one in the same column.
struct Outcome {
  std::string text;
  int errors;
  IdentityError identity;
  // Taken after the checks have run, so a private node rewritten in compile mode shows up here in
  // its new form.
  std::string rebuilt;
};

class LineCheckTest : public testing::ContextTest {
 protected:
  // The defaults describe a Network segment for 2:250, so a test that leaves them alone has to
  // begin its file with "Host,250". The baud list is what makes 300 and 9600 pass while 14400 and
  // 19200 are findings.
  LineCheckTest() {
    ctx.settings.OwnZone = 2;
    ctx.settings.OwnNet = 250;
    ctx.settings.BaudRates = {300, 1200, 2400, 4800, 9600};
    ctx.settings.PvtLevel = kLevelNetwork;
    segment.FileName = "NET250.TXT";
    segment.Level = kLevelNetwork;
    segment.Net = 250;
  }

  // Runs the lines through one file of a pass, the way the workflows do.
  std::vector<Outcome> Check(const std::vector<std::string>& input, CheckMode mode = CheckMode::kTest) {
    // One context and one StartFile() for the whole list: net, level, coordinator phones and
    // stored addresses build up from line to line, as the hierarchy and duplicate tests need.
    LineContext lines(ctx);
    lines.StartFile();
    std::vector<Outcome> out;
    // A copy on purpose: CheckDataLine takes the line by non-const reference and cleans it in
    // compile mode, while the caller's list is const.
    for (std::string line : input) {
      // With no output file the split writes no separator lines, even in compile mode.
      LineFindings f = CheckDataLine(ctx, lines, line, segment, mode, nullptr);
      out.push_back({f.Text.str(), f.ErrorCount, f.Identity, RebuiltLine(lines.Entry)});
      if (f.Identity != IdentityError::kNone) out.back().text = f.IdentityMessages[1];
    }
    return out;
  }

  SegmentFileEntry segment;
};

// One part and one more for every '-' after the first character, at every
// length and place of the dashes.
TEST_F(LineCheckTest, PhonePartsAreCountedAtEveryLength) {
  // A fixed seed makes the sequence of phones the same on each run, so a failure can be repeated.
  std::uint32_t seed = 3;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string phone;
      for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper bits because the low bits of such a generator repeat after short periods.
        // With only '-' and '7' in the text, no phone can read as unpublished and take the
        // MINPHONE path.
        phone += (seed >> 16) % 3 == 0 ? '-' : '7';
      }
      NodelistEntry entry;
      entry.Phone = phone;
      // Starts at one and looks from index 1 on, so a leading dash does not count: "-7-7" has 2
      // parts, "---" has 3 and an empty phone has 1.
      int want = 1;
      for (std::size_t i = 1; i < phone.size(); ++i) want += phone[i] == '-';
      ASSERT_EQ(CountPhoneParts(ctx.settings, entry), want) << phone;
    }
  }
}

// The empty keyword at the start of a line stays an empty field, but an empty field later on is
// dropped and the rest moves up one place. So the phone lands in Sysop, 9600 in Phone and CM in
// Baud, and only what follows becomes Flags, without the line end.
TEST_F(LineCheckTest, SplitShiftsMissingFieldsAndJoinsFlags) {
  LineContext lines(ctx);
  lines.StartFile();
  SplitNodelistLine(ctx.settings, lines, ",7,Name,,Sysop,1-2-3,9600,CM,XA,V34\r\n", nullptr);
  const NodelistEntry& e = lines.Entry;
  EXPECT_EQ(e.Keyword, "");
  EXPECT_EQ(e.Number, "7");
  EXPECT_EQ(e.Location, "Sysop");  // the empty Location field shifted the rest left
  EXPECT_EQ(e.Sysop, "1-2-3");
  EXPECT_EQ(e.Phone, "9600");
  EXPECT_EQ(e.Baud, "CM");
  EXPECT_EQ(e.Flags, ",XA,V34");
  EXPECT_EQ(lines.CurrentNet, 250);  // own net for an ordinary node before any Host line

  // The number wraps to 16 bits: 70000 becomes 4464. A line that ends with the baud rate leaves
  // Flags empty.
  SplitNodelistLine(ctx.settings, lines, "Pvt,70000,A,B,C,-Unpublished-,300", nullptr);
  EXPECT_EQ(lines.Entry.LineNumberValue, static_cast<std::int16_t>(70000 - 65536));
  EXPECT_EQ(lines.Entry.Flags, "");

  // The flags come to 100 times 5, or 500 characters, of which the entry keeps the first 254.
  std::string longFlags = ",1,A,B,C,1-2,300";
  for (int i = 0; i < 100; ++i) longFlags += ",FLAG";
  SplitNodelistLine(ctx.settings, lines, longFlags, nullptr);
  EXPECT_EQ(lines.Entry.Flags.size(), 254u);
}

// The separators come from the split, which runs before the identity and level checks. That is why
// the node and hub files work here although the fixture's segment is Network 250: their findings
// are ignored and only the written file is compared.
TEST_F(LineCheckTest, SeparatorLinesFollowTheKeywords) {
  WriteFile("out.txt", "");
  struct Case {
    std::vector<std::string> lines;
    std::string separators;
  } cases[] = {
      {{",1,a,b,c,1-2,300", ",2,a,b,c,1-2,300"}, ";\r\n;\r\n"},  // a node file: before every node
      {{"Hub,100,a,b,c,1-2,300", ",2,a,b,c,1-2,300", "Hub,200,a,b,c,1-2,300"}, ";\r\n"},   // hub file: later hubs
      {{"Host,250,a,b,c,1-2,300", "Hub,100,a,b,c,1-2,300", ",2,a,b,c,1-2,300"}, ";\r\n"},  // host line only
  };
  for (Case& c : cases) {
    auto out = ctx.platform.Open("out.txt", OpenMode::kWrite, FileForm::kText);
    LineContext lines(ctx);
    lines.StartFile();
    for (std::string line : c.lines) CheckDataLine(ctx, lines, line, segment, CheckMode::kCompile, out.get());
    // Closed before the file is read back, so that what was written is there to compare.
    out->Close();
    EXPECT_EQ(ReadFile("out.txt"), c.separators) << c.lines[0];
  }
}

// The same node number under another net is a different address: 2:250/1 has the key 202500001 and
// 2:251/1 has 202510001. Returning to Host 250 is itself a duplicate, since its address was stored
// the first time.
TEST_F(LineCheckTest, DuplicatesAreKeyedByNetAndNode) {
  segment.Level = kLevelRegion;
  segment.Net = 25;
  auto r = Check({"Region,25,a,b,c,1-2,300", "Host,250,a,b,c,1-2,300", ",1,a,b,c,1-2,300", ",1,a,b,c,1-2,300",
                  "Host,251,a,b,c,1-2,300", ",1,a,b,c,1-2,300", "Host,250,a,b,c,1-2,300"});
  // Drops the Region line's outcome, so that r[i] and expected[i] both speak of input line i + 1.
  r.erase(r.begin());
  std::vector<std::string> expected = {"", "", "<Duplicate NodeNumber> ", "", "", "<Duplicate NodeNumber> "};
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].text, expected[i]) << "line " << i + 1;
  EXPECT_EQ(r[2].errors, 1);
}

// After its first line a file holds only lines of the levels below its
// own; any other is an error of that line, and a refused coordinator line
// leaves the net and level as they were.
TEST_F(LineCheckTest, AFileHoldsOnlyLinesOfTheLevelsBelowItsOwn) {
  // `texts` is one shorter than `lines`, because the first line only sets the file's level. In a
  // Node file no level is left below, so each further line is refused.
  struct Case {
    std::int16_t level, number;
    std::vector<std::string> lines;  // the first fixes the file
    std::vector<std::string> texts;  // the findings of the later lines
  } cases[] = {
      {kLevelHub,
       100,
       {"Hub,100", ",1", "Pvt,2", "Hold,3", "Down,4", "Hub,101", "Host,300", "Region,3", "Zone,4", ",5"},
       {"", "", "", "", "<Hub line not allowed in a Hub segment> ", "<Host line not allowed in a Hub segment> ",
        "<Region line not allowed in a Hub segment> ", "<Zone line not allowed in a Hub segment> ", ""}},
      {kLevelNetwork,
       250,
       {"Host,250", "Hub,100", ",1", "Host,251", "Region,2"},
       {"", "", "<Host line not allowed in a Network segment> ", "<Region line not allowed in a Network segment> "}},
      {kLevelRegion,
       25,
       {"Region,25", "Host,250", "Hub,100", ",1", "Region,26"},
       {"", "", "", "<Region line not allowed in a Region segment> "}},
      {kLevelZone,
       2,
       {"Zone,2", "Region,25", "Host,250", ",1", "Zone,3"},
       {"", "", "", "<Zone line not allowed in a Zone segment> "}},
      {kLevelNode,
       5,
       {",5", ",6", "Pvt,7"},
       {"<Node line not allowed in a Node segment> ", "<Node line not allowed in a Node segment> "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    segment.Level = c.level;
    // From Host level up the case's number is the net and the node is 0; below that it is the node
    // within net 250. Region 25 gives net 25, node 0, and Hub 100 gives net 250, node 100.
    segment.Net = static_cast<std::int16_t>(c.level >= kLevelHost ? c.number : 250);
    segment.Node = static_cast<std::int16_t>(c.level >= kLevelHost ? 0 : c.number);
    std::vector<std::string> lines;
    // Every line gets the same acceptable tail, so that a finding can only be about its level.
    for (const std::string& l : c.lines) lines.push_back(l + ",a,b,c,1-2,300");
    auto r = Check(lines);
    ASSERT_EQ(r.size(), c.texts.size() + 1);
    EXPECT_EQ(r[0].identity, IdentityError::kNone);
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(r[i + 1].text, c.texts[i]) << c.lines[i + 1];
      EXPECT_EQ(r[i + 1].errors, c.texts[i].empty() ? 0 : 1) << c.lines[i + 1];
    }
  }

  // The node after a refused Host line stays in the net it is published in.
  segment.Level = kLevelHub;
  segment.Net = 250;
  segment.Node = 100;
  LineContext lines(ctx);
  lines.StartFile();
  for (std::string line : {"Hub,100,a,b,c,1-2,300", "Host,300,a,b,c,1-2,300"})
    CheckDataLine(ctx, lines, line, segment, CheckMode::kTest, nullptr);
  // Splitting "Host,300" moves the context to net 300 before the level check refuses the line. The
  // earlier net and level must then be put back, or the next node would be reported as 2:300/7.
  EXPECT_EQ(lines.CurrentLevel, kLevelHub);
  std::string node = ",7,a,b,c,1-2,300";
  CheckDataLine(ctx, lines, node, segment, CheckMode::kTest, nullptr);
  EXPECT_EQ(AddressText(ctx.settings, lines), "-- 2:250/7 --");
}

// A full table stores no more keys but still finds the stored ones, and says
// so once per file (with the larger table of talven2 named in talven).
TEST_F(LineCheckTest, FullDuplicateTableStoresNoMoreButStillFindsStoredKeys) {
  ASSERT_EQ(OpenLog(ctx), 0);
  // The small capacity fills up through the lines themselves; the large one is filled by hand
  // below.
  for (int capacity : {2, 30000}) {
    LineContext lines(ctx);
    lines.DuplicateCapacity = capacity;
    lines.StartFile("master/NET250.359");
    if (capacity > 2) {
      // The filler keys run from 1000000 to 1029999, well away from the keys around 202500000 that
      // the lines give, so none of the lines matches one by accident.
      for (std::int32_t k = 0; k < capacity; ++k) lines.Duplicates.insert(k + 1000000);
    }
    std::vector<int> got;
    for (int number : {0, 1, 2, 2, 1, 3}) {
      SplitNodelistLine(ctx.settings, lines, Format(",%d,a,b,c,1-2,300", number), nullptr);
      got.push_back(CheckDuplicateAddress(ctx, lines, lines.Entry.LineNumberValue));
    }
    if (capacity == 2) {
      // Nodes 0 and 1 take the two places. Node 2 finds the table full and is not stored, so its
      // second appearance goes unnoticed (0), while the second node 1 is still found (1).
      EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 0, 1, 0}));
    }
    lines.StartFile("master/HUB100.359");
    EXPECT_TRUE(lines.Duplicates.empty());
  }
  CloseLog(ctx);
  const std::string log = LogText();
  const std::string small =
      "Duplicate table full (2 addresses) in master/NET250.359 - later duplicates are not detected - talven2 holds "
      "30000\r\n";
  EXPECT_NE(log.find(small), std::string::npos) << log;
  // Searches again from one character past the first match. Three lines met the full table without
  // being found in it, yet the message may stand in the log once only.
  EXPECT_EQ(log.find(small, log.find(small) + 1), std::string::npos) << "reported more than once";
  EXPECT_NE(log.find("Duplicate table full (30000 addresses) in master/NET250.359 - later duplicates are not "
                     "detected\r\n"),
            std::string::npos)
      << log;
}

// The type is tested before the number, and a Host line counts as Network, so a segment configured
// as Host fails on its type even with the right net. The number compared is the net for a Network
// segment and the node for a Hub or Node segment.
TEST_F(LineCheckTest, SegmentIdentityIsFixedByTheFirstDataLine) {
  struct Case {
    std::int16_t level, net, node;
    std::string first;
    IdentityError identity;
    std::string message;
  } cases[] = {
      {kLevelNetwork, 250, 0, "Host,250,a,b,c,1-2,300", IdentityError::kNone, ""},
      {kLevelHost, 250, 0, "Host,250,a,b,c,1-2,300", IdentityError::kType,
       "NET250.TXT is configured as Host but is Network"},
      {kLevelNetwork, 250, 0, "Hub,100,a,b,c,1-2,300", IdentityError::kType,
       "NET250.TXT is configured as Network but is Hub"},
      {kLevelNetwork, 250, 0, "Host,251,a,b,c,1-2,300", IdentityError::kNumber,
       "NET250.TXT is configured as Network 250 but is Network 251"},
      {kLevelHub, 250, 100, "Hub,100,a,b,c,1-2,300", IdentityError::kNone, ""},
      {kLevelHub, 250, 100, "Hub,101,a,b,c,1-2,300", IdentityError::kNumber,
       "NET250.TXT is configured as Hub 100 but is Hub 101"},
      {kLevelNode, 250, 5, ",5,a,b,c,1-2,300", IdentityError::kNone, ""},
  };
  for (Case& c : cases) {
    segment.Level = c.level;
    segment.Net = c.net;
    segment.Node = c.node;
    auto r = Check({c.first, ",9,a,b,c,1-2,300"});
    EXPECT_EQ(r[0].identity, c.identity) << c.first;
    if (c.identity != IdentityError::kNone) {
      EXPECT_EQ(r[0].text, c.message);
    } else {
      // Node 9 does not match the configured number in these cases, but only the file's first data
      // line is held against the segment.
      EXPECT_EQ(r[1].identity, IdentityError::kNone);
    }
  }
}

TEST_F(LineCheckTest, IdentityCanBeSkippedForTheRestOfAReceivedFile) {
  LineContext lines(ctx);
  lines.StartFile();
  std::string line = "Host,251,a,b,c,1-2,1";
  LineFindings f = CheckDataLine(ctx, lines, line, segment, CheckMode::kReceive, nullptr);
  ASSERT_EQ(f.Identity, IdentityError::kNumber);
  // Checks the line already split in lines.Entry again, without a second split or duplicate test.
  // The bad baud rate comes out only now, because the identity error had stopped the first call
  // before the other checks.
  f = CheckNodelistLine(ctx, lines, segment, CheckMode::kReceive, 0, false);
  EXPECT_EQ(f.Identity, IdentityError::kNone);
  EXPECT_EQ(f.Text.view(), "<Invalid Baud Rate> ");
}

// "Network" draws two findings, one for its level and one for its type, while "pvtx" passes:
// neither lower case nor an extra letter makes it unknown. A private node takes the phone of the
// coordinator its policy names: under kPrivateHub that is the Hub's 1-222-333-4444, not the Host's
// 1-9. Test mode leaves the same line as it was.
TEST_F(LineCheckTest, KeywordsAndPrivateNodes) {
  struct Case {
    std::uint8_t policy;
    CheckMode mode;
    std::vector<std::string> lines;
    std::string lastText;
    // Empty means that the rebuilt line is not compared. A leading comma means that the Pvt
    // keyword is expected to be gone, which is also how the loop tells a converted line.
    std::string lastRebuilt;
    // Compared with the level the context has reached when the Pvt line comes, not with the file's
    // level: a Pvt line below a Hub passes with kLevelHub although the file is a Network one.
    int pvtLevel = kLevelNetwork;
    int fileLevel = kLevelNetwork;  // a zone file is zone 2, a net file net 250
  } cases[] = {
      {kPrivateOk,
       CheckMode::kTest,
       {"Host,250,a,b,c,1-2,300", "Network,1,a,b,c,1-2,300"},
       "<Network line not allowed in a Network segment> <Unknown Type> ",
       ""},
      {kPrivateOk, CheckMode::kTest, {"Host,250,a,b,c,1-2,300", "Node,1,a,b,c,1-2,300"}, "<Unknown Type> ", ""},
      {kPrivateOk, CheckMode::kTest, {"Host,250,a,b,c,1-2,300", "pvtx,1,a,b,c,1-2,300"}, "", ""},
      {kPrivateNone,
       CheckMode::kTest,
       {"Host,250,a,b,c,1-2,300", "Pvt,1,a,b,c,1-2,300"},
       "<PVT not allowed at any time> ",
       ""},
      {kPrivateOk,
       CheckMode::kTest,
       {"Zone,2,a,b,c,1-2,300", "Region,25,a,b,c,1-2,300", "Pvt,1,a,b,c,1-2,300"},
       "<PVT not allowed above the Network level> ",
       "",
       kLevelNetwork,
       kLevelZone},
      {kPrivateHub,
       CheckMode::kCompile,
       {"Host,250,a,b,c,1-9,300", "Hub,100,a,b,c,1-222-333-4444,300", "Pvt,7,a,b,c,-Unpublished-,300"},
       "",
       ",7,a,b,c,1-222-333-4444,300"},
      {kPrivateHub,
       CheckMode::kTest,
       {"Host,250,a,b,c,1-9,300", "Hub,100,a,b,c,1-222-333-4444,300", "Pvt,7,a,b,c,-Unpublished-,300"},
       "",
       "Pvt,7,a,b,c,-Unpublished-,300"},
      {2, CheckMode::kCompile, {"Host,250,a,b,c,1-9,300", "Pvt,7,a,b,c,-Unpublished-,300"}, "", ",7,a,b,c,1-9,300"},
      {kPrivateRegion,
       CheckMode::kCompile,
       {"Host,250,a,b,c,1-9,300", "Pvt,7,a,b,c,-Unpublished-,300"},
       "",
       "Pvt,7,a,b,c,-Unpublished-,300"},  // no Region line seen: no phone to give
      // A Pvt line at exactly PVTLEVEL is allowed; one level above it is not.
      {kPrivateOk,
       CheckMode::kTest,
       {"Host,250,a,b,c,1-2,300", "Hub,100,a,b,c,1-2,300", "Pvt,7,a,b,c,1-2,300"},
       "",
       "",
       kLevelHub},
      {kPrivateOk,
       CheckMode::kTest,
       {"Host,250,a,b,c,1-2,300", "Pvt,7,a,b,c,1-2,300"},
       "<PVT not allowed above the Hub level> ",
       "",
       kLevelHub},
      {kPrivateOk,
       CheckMode::kTest,
       {"Zone,2,a,b,c,1-2,300", "Region,25,a,b,c,1-2,300", "Pvt,1,a,b,c,1-2,300"},
       "",
       "",
       kLevelRegion,
       kLevelZone},
  };
  ASSERT_EQ(OpenLog(ctx), 0);
  for (Case& c : cases) {
    ctx.settings.Private = c.policy;
    ctx.settings.PvtLevel = static_cast<std::uint8_t>(c.pvtLevel);
    segment.Level = static_cast<std::int16_t>(c.fileLevel);
    segment.Net = static_cast<std::int16_t>(c.fileLevel == kLevelZone ? 2 : 250);
    auto r = Check(c.lines, c.mode);
    // A converted line is logged; an unchanged one is not.
    bool converted = c.lastRebuilt.size() > 0 && c.lastRebuilt[0] == ',';
    // The log is closed, read, removed and opened anew for each case, so that the comparison sees
    // the messages of this case alone.
    CloseLog(ctx);
    std::string log = LogText();
    // The phone starts at index 9, after ",7,a,b,c,", and ends at the last comma. In
    // ",7,a,b,c,1-9,300" that comma is at 12, which leaves 3 characters, "1-9". Cases that convert
    // must keep this layout.
    std::string phone = converted ? c.lastRebuilt.substr(9, c.lastRebuilt.rfind(',') - 9) : "";
    EXPECT_EQ(log, converted ? "+ 07-Jan-1999 09:05:03 - Private node 7 published with phone " + phone + "\r\n" : "")
        << c.lines.back() << " policy " << int(c.policy);
    platform.RemoveFile("TALVEN.LOG");
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(r.back().text, c.lastText) << c.lines.back() << " policy " << int(c.policy);
    // Each finding ends in a blank, so "> <" appears only where two follow each other. This tells
    // one from two, so a case with three findings would need another count.
    EXPECT_EQ(r.back().errors, c.lastText.empty() ? 0 : c.lastText.find("> <") != std::string::npos ? 2 : 1);
    if (!c.lastRebuilt.empty()) {
      EXPECT_EQ(r.back().rebuilt, c.lastRebuilt);
    }
  }
}

TEST_F(LineCheckTest, PhonePartsAndBaudRatesAreErrorsOrWarnings) {
  // With four parts required, 234-567-8901 has too few and 1-2-3-4-5 too many. "-Unpublished-"
  // counts as 2 and fails too, unless the keyword or an Internet flag excuses it. Such a flag must
  // match as a whole name up to its parameter, so IBNX does not help, nor does IBN excuse the
  // published number 1-2.
  ctx.settings.MinPhone = 4;
  struct Case {
    std::string line;
    std::string text;
  } cases[] = {
      {",1,a,b,c,1-234-567-8901,9600", ""},
      {",2,a,b,c,234-567-8901,9600", "<Phone Number too few parts> "},
      {",3,a,b,c,1-2-3-4-5,9600", "<Phone Number too many parts> "},
      {",4,a,b,c,-Unpublished-,9600", "<Phone Number too few parts> "},
      {"Pvt,5,a,b,c,-unpublished-,9600", ""},
      {"Down,6,a,b,c,-UNPUBLISHED-,9600", ""},
      {"Hold,7,a,b,c,-Unpublished-,14400", "<Invalid Baud Rate> "},
      {",8,a,b,c,1-234-567-8901", "<Invalid Baud Rate> "},
      {",9,a,b,c,1-234-567-8901,0", "<Invalid Baud Rate> "},
      {",10,a,b,c,12,19200", "<Phone Number too few parts> <Invalid Baud Rate> "},
      // An unpublished phone passes on a line with an Internet flag.
      {",11,a,b,c,-Unpublished-,9600,IBN", ""},
      {",12,a,b,c,-Unpublished-,9600,CM,INA:host.example.org,IBN:24554", ""},
      {"Hub,13,a,b,c,-Unpublished-,9600,IP", ""},
      {",14,a,b,c,-unpublished-,9600,XA,ivm", ""},
      {",15,a,b,c,-Unpublished-,9600,IFC:60179", ""},
      {",16,a,b,c,-Unpublished-,9600,ITN:2323", ""},
      {",17,a,b,c,-Unpublished-,9600,CM,IEM:sysop@example.org", "<Phone Number too few parts> "},
      {",18,a,b,c,-Unpublished-,9600,IBNX,IPX,INA2", "<Phone Number too few parts> "},
      {",19,a,b,c,1-2,9600,IBN", "<Phone Number too few parts> "},
  };
  // WARNINGS changes only the count: the same findings stay in the text, but with 'Y' they no
  // longer count as errors.
  for (char warnings : {'N', 'Y'}) {
    ctx.settings.Warnings = warnings;
    // The Host line gives the file the identity the segment expects; without it the first case
    // would end in an identity error. It also shifts the outcomes by one, hence r[i + 1].
    std::vector<std::string> lines = {"Host,250,a,b,c,1-234-567-8901,9600"};
    for (Case& c : cases) lines.push_back(c.line);
    auto r = Check(lines);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(r[i + 1].text, cases[i].text) << cases[i].line;
      int findings = cases[i].text.empty()                                                  ? 0
                     : cases[i].text == "<Phone Number too few parts> <Invalid Baud Rate> " ? 2
                                                                                            : 1;
      EXPECT_EQ(r[i + 1].errors, warnings == 'Y' ? 0 : findings) << cases[i].line;
    }
  }
}

TEST_F(LineCheckTest, JunkLinesAreCheckedWithoutHarm) {
  std::string huge(100000, 'x');
  // The explicit length of 7 keeps the NUL byte inside the string. The other lines try empty
  // fields, 511 characters without a comma, a number too long for 64 bits and one just below the
  // 16-bit range.
  std::vector<std::string> junk = {",,,,,,,,,,\n", std::string("\x01\x02\xff,\0,\x7f", 7), huge.substr(0, 511),
                                   ",99999999999999999999,a,b,c,1-2,300", "Host,-32769,a,b,c,1-2,300"};
  // Compile mode sends the junk through CleanLine as well.
  auto r = Check(junk, CheckMode::kCompile);
  ASSERT_EQ(r.size(), junk.size());
  for (const Outcome& o : r) EXPECT_LE(o.text.size(), 255u);

  // The length of 8 takes in the text behind the NUL. CutAtNul drops that text but keeps the line
  // end.
  std::string withNul("abc\0def\n", 8);
  CutAtNul(withNul);
  EXPECT_EQ(withNul, "abc\n");
  EXPECT_FALSE(IsDataLine("\r\n"));
  EXPECT_FALSE(IsDataLine(";comment\n"));
  EXPECT_TRUE(IsDataLine(",1\n"));
}

// The address joins the net held in the context with the number of the last line split. The two
// pieces meet before the phone, and the second begins with its comma, so together they give the
// whole line.
TEST_F(LineCheckTest, ReportPiecesAndAddress) {
  LineContext lines(ctx);
  lines.StartFile();
  SplitNodelistLine(ctx.settings, lines, "Host,250,a,b,c,1-2,300,XA", nullptr);
  SplitNodelistLine(ctx.settings, lines, ",15,Name,Loc,Sys,1-2,300,CM,XA", nullptr);
  EXPECT_EQ(AddressText(ctx.settings, lines), "-- 2:250/15 --");
  EXPECT_EQ(RebuiltFirstPiece(lines.Entry), ",15,Name,Loc,Sys");
  EXPECT_EQ(RebuiltSecondPiece(lines.Entry), ",1-2,300,CM,XA");
  // Corrected flags take the place of the entry's own when the line is rebuilt, and they bring
  // their leading comma with them.
  std::string corrected = ",CM,XA,V34";
  EXPECT_EQ(RebuiltLine(lines.Entry, &corrected), ",15,Name,Loc,Sys,1-2,300,CM,XA,V34");
}

}  // namespace
}  // namespace talven
