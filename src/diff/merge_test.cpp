/*
 * Runs the nodelist merge on files in a scratch directory and compares the NODELIST.999 it leaves,
 * line by line. The fixture writes a source list and a segment edition; Merge() sets whose part is
 * replaced and runs the merge under a fresh log, and MergedBody() reads the result back without
 * its header. Expected lists are cut from the source list by index, with the copied segment lines
 * between the cuts. Settings and files stay in place between the merges of one test, so a loop
 * over cases has to reset what it checks.
 */
#include "diff/merge.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/log.h"
#include "diff/nodediff_test_support.h"
#include "files/file_ops.h"
#include "nodelist/crc.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::Edition;

using Lines = std::vector<std::string>;

// The five digits at the end are the CRC field, which the merge fills in, so the header is
// compared without them.
const std::string kListHeader = ";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 00000";

// A small world: zone 1 with regions 10 and 11, zone 2 after it.
const Lines kWorld = {
    ";S the start",                                        // 0
    "Zone,1,North_America,Place,Op,-Unpublished-,300",     // 1
    "Region,10,Region_Ten,Place,Op,-Unpublished-,300",     // 2
    ",5,Independent,Place,Op,-Unpublished-,300",           // 3
    "Host,100,Net_100,Place,Op,-Unpublished-,300",         // 4
    ",1,N100_1,Place,Op,-Unpublished-,300",                // 5
    "Host,200,Net_200,Place,Op,-Unpublished-,300",         // 6
    ",1,N200_1,Place,Op,-Unpublished-,300",                // 7
    "Hub,40,Hub_40,Place,Op,-Unpublished-,300",            // 8
    ",2,N200_2,Place,Op,-Unpublished-,300",                // 9
    "Hub,50,Hub_50,Place,Op,-Unpublished-,300",            // 10
    ",3,N200_3,Place,Op,-Unpublished-,300",                // 11
    ",4,N200_4,Place,Op,-Unpublished-,300",                // 12
    "Hub,60,Hub_60,Place,Op,-Unpublished-,300",            // 13
    ",5,N200_5,Place,Op,-Unpublished-,300",                // 14
    "Host,300,Net_300,Place,Op,-Unpublished-,300",         // 15
    ",1,N300_1,Place,Op,-Unpublished-,300",                // 16
    "Region,11,Region_Eleven,Place,Op,-Unpublished-,300",  // 17
    "Host,1100,Net_1100,Place,Op,-Unpublished-,300",       // 18
    ",1,N1100_1,Place,Op,-Unpublished-,300",               // 19
    "Zone,2,Europe,Place,Op,-Unpublished-,300",            // 20
    "Host,2000,Net_2000,Place,Op,-Unpublished-,300",       // 21
    ",1,N2000_1,Place,Op,-Unpublished-,300",               // 22
};

// The merge drops the edition's header and its comments, meaning lines that begin with ';' and
// have at least three bytes with the line feed. ";S our comment" goes, while ";" alone has two
// bytes and stays as a separator; that leaves kSegmentCopied.
const Lines kSegmentBody = {";S our comment", ";", "Seg_First,Merged_Line_1",
                            ",9,Merged_Node,Place,Op,-Unpublished-,300"};
const Lines kSegmentCopied = {";", "Seg_First,Merged_Line_1", ",9,Merged_Node,Place,Op,-Unpublished-,300"};

Lines Slice(std::size_t from, std::size_t to) { return Lines(kWorld.begin() + from, kWorld.begin() + to); }
Lines Join(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class MergeTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ctx.settings.OutFile = "out/NET200.003";
    ctx.settings.OwnZone = 1;
    ctx.settings.OwnNet = 200;
    WriteFile("nl/NODELIST.003", Edition(kListHeader, kWorld));
    WriteFile("out/NET200.003", Edition(";A Net 200 Nodelist -- Day number 003 : 00000", kSegmentBody));
  }

  // `number` is the zone, region, net or hub to replace; a node is found by `node` inside OwnNet
  // instead, and a hub is looked for inside OwnNet too. The old log is removed first, so LogText()
  // afterwards holds this merge alone.
  int Merge(int level, int number, int node = 0) {
    ctx.settings.MakeLevel = static_cast<std::uint8_t>(level);
    ctx.settings.MakeNumber = static_cast<std::int16_t>(number);
    ctx.settings.OwnNode = static_cast<std::int16_t>(node);
    platform.RemoveFile("TALVEN.LOG");
    OpenLog(ctx);
    int result = MergeSegmentIntoNodelist(ctx, "nl/NODELIST.003");
    CloseLog(ctx);
    return result;
  }

  // The merged list's lines after its header.
  Lines MergedBody() {
    std::string text = ReadFile("nl/NODELIST.999");
    Lines lines;
    std::size_t at = text.find("\r\n") + 2;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      // A last line without a line end is taken too; `at` then passes the size and the loop stops.
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
};

struct MergeCase {
  const char* what;
  int level, number, node;
  Lines expected;
};

TEST_F(MergeTest, ReplacesTheOwnPartOfTheNodelist) {
  const MergeCase cases[] = {
      {"host followed by another host", kLevelHost, 200, 0, Join({Slice(0, 6), kSegmentCopied, {";"}, Slice(15, 23)})},
      {"host followed by a region", kLevelHost, 300, 0, Join({Slice(0, 15), kSegmentCopied, {";"}, Slice(17, 23)})},
      {"network merged like a host", kLevelNetwork, 200, 0, Join({Slice(0, 6), kSegmentCopied, {";"}, Slice(15, 23)})},
      {"region followed by a region", kLevelRegion, 10, 0, Join({Slice(0, 2), kSegmentCopied, {";"}, Slice(17, 23)})},
      {"last region of its zone", kLevelRegion, 11, 0, Join({Slice(0, 17), kSegmentCopied, {";"}, Slice(20, 23)})},
      {"zone", kLevelZone, 1, 0, Join({Slice(0, 1), kSegmentCopied, {";"}, Slice(20, 23)})},
      {"hub inside its net", kLevelHub, 50, 0, Join({Slice(0, 10), kSegmentCopied, Slice(13, 23)})},
      {"last hub of its net", kLevelHub, 60, 0, Join({Slice(0, 13), kSegmentCopied, Slice(15, 23)})},
      // A node replaces its own line; the nodes after it stay.
      {"node", kLevelNode, 0, 3, Join({Slice(0, 11), kSegmentCopied, Slice(12, 23)})},
      // A hub its net does not list goes at the end of the net.
      {"hub not in its net", kLevelHub, 70, 0, Join({Slice(0, 15), kSegmentCopied, Slice(15, 23)})},
      // Host,20 is not the beginning of Host,200: net 20 is not listed, and
      // goes at the end of its zone.
      {"net number that prefixes another", kLevelHost, 20, 0,
       Join({Slice(0, 20), kSegmentCopied, {";"}, Slice(20, 23)})},
      {"zone not in the nodelist", kLevelZone, 3, 0, Join({kWorld, kSegmentCopied, {";"}})},
  };
  for (const MergeCase& c : cases) {
    // An older result is put in place for each case, so a merge that wrote nothing cannot pass on
    // the file of the case before. The Merge setting is put back for the same reason.
    WriteFile("nl/NODELIST.999", "an older merge");
    ctx.settings.Merge = "nl/NODELIST.003";
    ASSERT_EQ(Merge(c.level, c.number, c.node), 0) << c.what;
    EXPECT_EQ(MergedBody(), c.expected) << c.what;
    std::string merged = ReadFile("nl/NODELIST.999");
    EXPECT_EQ(merged.substr(0, kListHeader.size() - 5), kListHeader.substr(0, kListHeader.size() - 5)) << c.what;
    CrcCheck crc = CheckHeaderCrc(ctx, "nl/NODELIST.999");
    EXPECT_TRUE(crc.matches()) << c.what;
    EXPECT_EQ(crc.message.rfind("CRC Check File: ", 0), 0u) << c.what << ": " << crc.message;
    EXPECT_EQ(ctx.settings.Merge.str(), "nl/NODELIST.999");
  }
  // This is the log of the last case, since Merge() removes the log each time. The search does not
  // check the order of the lines.
  std::string log = LogText();
  for (const char* line :
       {"Nodelist merge - Looking for US in the nodelist", "Nodelist merge - inserting current segment in to nodelist",
        "Nodelist merge - Finding next HUB/HOST/REGION/ZONE to copy",
        "Nodelist merge - Assembling the rest of the nodelist", "Nodelist merge - Updating CRC",
        "Nodelist merge - End!"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Net numbers repeat from zone to zone in a world nodelist: the own part is
// looked for in the own zone, and one the zone does not list goes at its end.
// A list without the own Zone line (a region's list) is searched whole.
TEST_F(MergeTest, TheOwnPartIsLookedForInTheOwnZone) {
  const Lines world = {
      "Zone,1,Zone_One,Place,Op,-Unpublished-,300",      // 0
      "Host,200,Z1_Net_200,Place,Op,-Unpublished-,300",  // 1
      "Hub,50,Z1_Hub_50,Place,Op,-Unpublished-,300",     // 2
      ",1,Z1_N200_1,Place,Op,-Unpublished-,300",         // 3
      "Zone,2,Zone_Two,Place,Op,-Unpublished-,300",      // 4
      "Host,100,Z2_Net_100,Place,Op,-Unpublished-,300",  // 5
      ",1,Z2_N100_1,Place,Op,-Unpublished-,300",         // 6
      "Host,200,Z2_Net_200,Place,Op,-Unpublished-,300",  // 7
      "Hub,50,Z2_Hub_50,Place,Op,-Unpublished-,300",     // 8
      ",1,Z2_N200_1,Place,Op,-Unpublished-,300",         // 9
      "Host,300,Z2_Net_300,Place,Op,-Unpublished-,300",  // 10
      "Zone,3,Zone_Three,Place,Op,-Unpublished-,300",    // 11
      "Host,200,Z3_Net_200,Place,Op,-Unpublished-,300",  // 12
  };
  auto slice = [&](std::size_t from, std::size_t to) { return Lines(world.begin() + from, world.begin() + to); };
  struct Case {
    const char* what;
    int zone, level, number, net;
    Lines expected;
  } cases[] = {
      {"host", 2, kLevelHost, 200, 200, Join({slice(0, 7), kSegmentCopied, {";"}, slice(10, 13)})},
      {"hub", 2, kLevelHub, 50, 200, Join({slice(0, 8), kSegmentCopied, slice(10, 13)})},
      {"host the zone does not list", 2, kLevelHost, 400, 400,
       Join({slice(0, 11), kSegmentCopied, {";"}, slice(11, 13)})},
      {"hub whose net the zone does not list", 2, kLevelHub, 50, 400,
       Join({slice(0, 11), kSegmentCopied, slice(11, 13)})},
      {"zone not in the list", 4, kLevelHost, 200, 200, Join({slice(0, 1), kSegmentCopied, {";"}, slice(4, 13)})},
  };
  WriteFile("nl/NODELIST.003", Edition(kListHeader, world));
  for (const Case& c : cases) {
    ctx.settings.OwnZone = static_cast<std::int16_t>(c.zone);
    ctx.settings.OwnNet = static_cast<std::int16_t>(c.net);
    ASSERT_EQ(Merge(c.level, c.number), 0) << c.what;
    EXPECT_EQ(MergedBody(), c.expected) << c.what;
    EXPECT_TRUE(CheckHeaderCrc(ctx, "nl/NODELIST.999").matches()) << c.what;
  }
}

// The published world list of January 1997 has a net 251 in zone 1 and one
// in zone 2: the segment of 2:251 replaces the second and leaves the first.
TEST_F(MergeTest, ZoneTwoNetIsMergedIntoThePublishedWorldList) {
  TALVEN_REQUIRE_REAL_DATA(real);
  WriteFile("nl/NODELIST.003", ReadFile(real + "/world-1996/NODELIST.003"));
  WriteFile("out/NET251.003", Edition(";A Net 251 Nodelist -- Day number 003 : 00000",
                                      {"Host,251,New_Solent,Southampton,Op,44-1703-000000,9600,CM",
                                       ",1,New_Node,Southampton,Op,44-1703-000001,9600,CM"}));
  ctx.settings.OutFile = "out/NET251.003";
  ctx.settings.OwnZone = 2;
  ctx.settings.OwnNet = 251;
  ASSERT_EQ(Merge(kLevelHost, 251), 0);
  std::string merged = ReadFile("nl/NODELIST.999");
  EXPECT_NE(merged.find("Host,251,Programmer's_Corner_BBS,Halifax_Co_NS"), std::string::npos)
      << "zone 1's net 251 lost";
  // The new line reads "Host,251,New_Solent", so this search does not match it by mistake.
  EXPECT_EQ(merged.find("Host,251,Solent,Southampton"), std::string::npos) << "zone 2's old net 251 kept";
  std::size_t ours = merged.find("Host,251,New_Solent");
  ASSERT_NE(ours, std::string::npos);
  // The new net must stand inside zone 2 and before region 26, not just somewhere in the list.
  EXPECT_GT(ours, merged.find("Zone,2,Europe_&_more"));
  EXPECT_LT(ours, merged.find("Region,26,Ireland"));
  CrcCheck crc = CheckHeaderCrc(ctx, "nl/NODELIST.999");
  EXPECT_TRUE(crc.matches()) << crc.message;
}

// A node's own line is found whether it is listed plain, Pvt, Hold or Down.
TEST_F(MergeTest, NodeLineWithAKeywordIsReplaced) {
  for (const char* keyword : {"", "Pvt", "Hold", "Down", "hold"}) {
    Lines world = kWorld;
    // Index 12 is node 4 of net 200; the keyword goes before its first comma, as in "Pvt,4,". The
    // lower-case "hold" has to match as well, since letter case does not count.
    world[12] = std::string(keyword) + ",4,N200_4,Place,Op,-Unpublished-,300";
    WriteFile("nl/NODELIST.003", Edition(kListHeader, world));
    ASSERT_EQ(Merge(kLevelNode, 0, 4), 0) << keyword;
    Lines expected =
        Join({Lines(world.begin(), world.begin() + 12), kSegmentCopied, Lines(world.begin() + 13, world.end())});
    EXPECT_EQ(MergedBody(), expected) << keyword;
  }
}

TEST_F(MergeTest, ShowsProgressDotsErasedEvery250Lines) {
  Lines many;
  for (int k = 0; k < 599; ++k) many.push_back(Format(",%d,Node,Place,Op,-Unpublished-,300", k + 1));
  WriteFile("nl/NODELIST.003", Edition(kListHeader, many));
  WriteFile("out/NET200.003", Edition(";A Net 200 Nodelist -- Day number 003 : 00000", {}));
  // Zone 9 is not in the list, so the first copying loop takes all 600 lines and the later ones
  // find nothing left.
  ASSERT_EQ(Merge(kLevelZone, 9), 0);
  // 600 lines copied and the segment's header read: 601 steps.
  std::string erase = "\b\b\b\b\b\b\b\b\b\b          \b\b\b\b\b\b\b\b\b\b";
  std::string dots(10, '.');
  std::string crc = platform.console.substr(platform.console.rfind("CRC : "));
  // Of 250 steps every 25th begins a new dot, and step 251 erases the ten without a dot of its
  // own. Two such rounds take 502 steps; the 99 left give dots at their steps 1, 26, 51 and 76,
  // the four at the end. The CRC text is taken from the console itself and so is not tested here.
  EXPECT_EQ(platform.console, "Merge <Be Patient> " + dots + erase + dots + erase + "...." + "\nMerge <End> " + crc);
}

TEST_F(MergeTest, LongLinesAreCopiedWholeAndLongCommentsLeftOutWhole) {
  // Both long lines far exceed the 512-byte pieces the merge reads. The pieces after the first
  // must not be taken for new lines, or the rest of the comment, with its "Host,300", would slip
  // into the merged list.
  std::string longNode = ",7," + std::string(100000, 'N') + ",Place,Op,-Unpublished-,300";
  std::string longComment = ";S " + std::string(100000, 'c') + " Host,300,fake";
  Lines world = kWorld;
  world.insert(world.begin() + 8, longNode);
  WriteFile("nl/NODELIST.003", Edition(kListHeader, world));
  WriteFile("out/NET200.003", Edition(";A Net 200 -- Day number 003 : 00000", {longComment, ",9,Merged"}));
  ASSERT_EQ(Merge(kLevelHub, 50), 0);
  // The line inserted at 8 moves the rest by one: Hub,50 is now at 11 and Hub,60 at 14.
  Lines expected =
      Join({Lines(world.begin(), world.begin() + 11), {",9,Merged"}, Lines(world.begin() + 14, world.end())});
  EXPECT_EQ(MergedBody(), expected);
}

TEST_F(MergeTest, MergesNothingForACompositeOrWithoutUsableFiles) {
  WriteFile("nl/NODELIST.999", "an older merge");
  // A composite returns before anything is logged or opened, so the log is empty and the older
  // list stays.
  EXPECT_EQ(Merge(kLevelComposite, 1), 1);
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(ReadFile("nl/NODELIST.999"), "an older merge");

  // The file exists, so the refusal comes from its name: without a '.' there is no NAME.999 to
  // write to.
  WriteFile("nl/NODELIST", "no extension");
  // The call above left the level at composite, which would return before the message checked
  // below. Merge() cannot be used here because its path is fixed.
  ctx.settings.MakeLevel = kLevelHost;
  OpenLog(ctx);
  EXPECT_EQ(MergeSegmentIntoNodelist(ctx, "nl/NODELIST"), 1);
  CloseLog(ctx);
  EXPECT_NE(LogText().find("Can not find nodelist file specified in MERGE statment!"), std::string::npos);

  // Mid-week: this week's edition is not there yet. The list merged last
  // time stays, and the run's status is not touched.
  platform.RemoveFile("out/NET200.003");
  // Cleared first, so that the check below shows that a missing edition does not count as a failed
  // file operation.
  ctx.fileOperationFailed = false;
  EXPECT_EQ(Merge(kLevelHost, 200), 1);
  EXPECT_NE(LogText().find("Nodelist merge - no edition out/NET200.003 to merge yet"), std::string::npos);
  EXPECT_EQ(LogText().find("Disk Space?"), std::string::npos);
  EXPECT_EQ(ReadFile("nl/NODELIST.999"), "an older merge");
  EXPECT_FALSE(ctx.fileOperationFailed);
  // The edition is looked for before the temporary output is created, so nothing is left behind.
  EXPECT_TRUE(TemporariesIn("nl").empty());
}

TEST(MergedNodelistPath, ReplacesTheThreeCharactersAfterTheDot) {
  EXPECT_EQ(MergedNodelistPath("C:\\NL\\NODELIST.123"), "C:\\NL\\NODELIST.999");
  // The search for the '.' starts at the file name, so the one in "nl.d" is passed over.
  EXPECT_EQ(MergedNodelistPath("./nl.d/NODELIST.123"), "./nl.d/NODELIST.999");
  EXPECT_EQ(MergedNodelistPath("NODELIST"), "");
}

// The whole-number rule applies when the text ends in a digit: "Host,20" must not be followed by
// another digit, so "Host,200" fails, while a line feed after ",5" is accepted. "REGION" ends in a
// letter, so "Regional" matches.
TEST(BeginsWithEntry, ComparesWholeNumbersWithoutRegardToCase) {
  EXPECT_TRUE(BeginsWithEntry("HOST,20,Name", "Host,20"));
  EXPECT_FALSE(BeginsWithEntry("Host,200,Name", "Host,20"));
  EXPECT_TRUE(BeginsWithEntry(",5\n", ",5"));
  EXPECT_FALSE(BeginsWithEntry(",50,x", ",5"));
  EXPECT_TRUE(BeginsWithEntry("Regional", "REGION"));
}

TEST_F(MergeTest, AnIndependentNodelistReaderFindsTheMergedNodes) {
  TALVEN_REQUIRE_TOOLS("crashlist", "crashgetnode");
  // Node 1 is renamed, 9 is added and 2 is left out, so the lookups below can tell the new net 200
  // from the old one.
  WriteFile("out/NET200.003", Edition(";A Net 200 Nodelist -- Day number 003 : 00000",
                                      {"Host,200,New_Net_200,Place,Op,-Unpublished-,300",
                                       ",1,Renamed_One,Newtown,New_Op,1-555-0101,9600,CM",
                                       ",9,Added_Nine,Newtown,Op9,1-555-0109,9600,CM"}));
  ASSERT_EQ(Merge(kLevelHost, 200), 0);
  WriteFile("nl/cmnodelist.prefs", "NODELIST.999\n");
  ASSERT_EQ(std::system(Format("cd '%s/nl' && crashlist . >/dev/null 2>&1", scratch.c_str()).c_str()), 0);
  // The exit status is not looked at: the text decides, also for a node that is not listed. Each
  // lookup overwrites the same output file.
  auto lookup = [&](const char* node) {
    std::string out = scratch + "/lookup.txt";
    std::system(Format("cd '%s/nl' && crashgetnode %s . >'%s' 2>&1", scratch.c_str(), node, out.c_str()).c_str());
    return ReadFile(out);
  };
  EXPECT_NE(lookup("1:200/1").find("Name: Renamed_One"), std::string::npos);
  EXPECT_NE(lookup("1:200/9").find("Sysop: Op9"), std::string::npos);
  EXPECT_NE(lookup("1:300/1").find("Name: N300_1"), std::string::npos);
  EXPECT_NE(lookup("2:2000/1").find("Name: N2000_1"), std::string::npos);
  EXPECT_EQ(lookup("1:200/2").find("Name:"), std::string::npos);  // gone with the old net 200
}

}  // namespace
}  // namespace talven
