#include "diff/edition_changes.h"

#include <gtest/gtest.h>

namespace talven {
namespace {

EditionLines Lines(const std::vector<std::string>& lines) {
  EditionLines edition;
  for (const std::string& line : lines) edition.Add(line + "\n");
  return edition;
}

// Nodes are matched by their address, which the Zone, Region and Host
// lines before them give: a node that moved to another net is a removal and
// an addition; the same address with another line is a change; comments and
// commented-out lines are no nodes.
TEST(EditionChanges, NodesAreMatchedByTheirAddress) {
  EditionLines before = Lines({";A header 352", "Host,250,Net", ",1,One,A,B,1-2,300", ",2,Two,A,B,1-2,300",
                               "Host,251,Other", ",3,Three,A,B,1-2,300"});
  EditionLines after = Lines({";A header 359", "Host,250,Net", ",1,One,A,B,1-2,9600", ";E <Invalid Baud Rate> ",
                              ";E ,2,Two,A,B,1-2,1", "Host,251,Other", ",2,Two,A,B,1-2,300", ",3,Three,A,B,1-2,300"});
  EditionChanges c = CompareEditions(&before, after, 2, 10);
  EXPECT_EQ(c.nodes, 5);
  EXPECT_EQ(c.added, 1);    // 2:251/2
  EXPECT_EQ(c.removed, 1);  // 2:250/2 (commented out)
  EXPECT_EQ(c.changed, 1);  // 2:250/1
  ASSERT_EQ(c.changes.size(), 3u);
  // In the order of the editions: this week's lines, then the removed.
  EXPECT_EQ(c.changes[0].address, "2:250/1");
  EXPECT_EQ(c.changes[1].address, "2:251/2");
  EXPECT_EQ(c.changes[2].address, "2:250/2");
  bool sawChange = false;
  for (const LineChange& change : c.changes)
    if (change.address == "2:250/1") {
      sawChange = true;
      EXPECT_EQ(change.before, ",1,One,A,B,1-2,300");
      EXPECT_EQ(change.after, ",1,One,A,B,1-2,9600");
    }
  EXPECT_TRUE(sawChange);

  // The lists are bounded; the counts are not. Without a previous edition
  // only the nodes are counted.
  EditionChanges bounded = CompareEditions(&before, after, 2, 0);
  EXPECT_EQ(bounded.added + bounded.removed + bounded.changed, 3);
  EXPECT_TRUE(bounded.changes.empty());
  EditionChanges first = CompareEditions(nullptr, after, 2, 10);
  EXPECT_EQ(first.nodes, 5);
  EXPECT_EQ(first.added, 0);
}

TEST(EditionChanges, ZoneAndRegionLinesSetTheAddress) {
  int zone = 2, net = 0;
  EXPECT_EQ(LineAddress("Zone,1,Z,A,B,1-2,300\n", zone, net), "1:1/0");
  EXPECT_EQ(LineAddress("Region,17,R,A,B,1-2,300\n", zone, net), "1:17/0");
  EXPECT_EQ(LineAddress("Hub,5,H,A,B,1-2,300\n", zone, net), "1:17/5");
  EXPECT_EQ(LineAddress("Host,3417,N,A,B,1-2,300\n", zone, net), "1:3417/0");
  EXPECT_EQ(LineAddress("Pvt,151,P,A,B,-Unpublished-,300\n", zone, net), "1:3417/151");
}

}  // namespace
}  // namespace talven
