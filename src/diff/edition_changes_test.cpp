#include "diff/edition_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "base/text.h"
#include "test_platform.h"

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

// The plain rule: each edition's nodes as a map from address to its first
// line and place; what differs between the two maps, listed as this week's
// edition lists it, then as last week's did.
EditionChanges PlainCompare(const EditionLines& before, const EditionLines& after, int ownZone) {
  EditionChanges result;
  auto nodesOf = [ownZone](const EditionLines& edition, int& count) {
    std::map<std::string, std::pair<std::string, std::size_t>> nodes;
    int zone = ownZone, net = 0;
    for (std::size_t i = 1; i < edition.size(); ++i) {
      std::string line(edition[i]);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.empty() || line[0] == ';') continue;
      ++count;
      nodes.try_emplace(LineAddress(line, zone, net), line, i);
    }
    return nodes;
  };
  int ignored = 0;
  auto was = nodesOf(before, ignored);
  auto now = nodesOf(after, result.nodes);
  std::vector<std::tuple<int, std::size_t, LineChange>> listed;
  for (const auto& [address, line] : now) {
    auto old = was.find(address);
    if (old == was.end()) {
      ++result.added;
      listed.push_back({0, line.second, {address, "", line.first}});
    } else if (old->second.first != line.first) {
      ++result.changed;
      listed.push_back({0, line.second, {address, old->second.first, line.first}});
    }
  }
  for (const auto& [address, line] : was)
    if (!now.count(address)) {
      ++result.removed;
      listed.push_back({1, line.second, {address, line.first, ""}});
    }
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  for (auto& entry : listed) result.changes.push_back(std::get<2>(entry));
  return result;
}

void ExpectSameChanges(const EditionChanges& got, const EditionChanges& plain) {
  EXPECT_EQ(got.nodes, plain.nodes);
  EXPECT_EQ(got.added, plain.added);
  EXPECT_EQ(got.removed, plain.removed);
  EXPECT_EQ(got.changed, plain.changed);
  ASSERT_EQ(got.changes.size(), plain.changes.size());
  for (std::size_t i = 0; i < got.changes.size(); ++i) {
    EXPECT_EQ(got.changes[i].address, plain.changes[i].address) << i;
    EXPECT_EQ(got.changes[i].before, plain.changes[i].before) << i;
    EXPECT_EQ(got.changes[i].after, plain.changes[i].after) << i;
  }
}

// Random editions of a few nets, with moved, doubled and commented-out
// nodes, and the real world pair: the comparison agrees with the plain
// rule, and a bounded list keeps the first changes of each kind.
TEST(EditionChanges, AgreesWithThePlainRule) {
  std::mt19937 random(20270104);
  auto edition = [&random](const char* header) {
    std::vector<std::string> lines = {header};
    for (int net = 1; net <= 3; ++net) {
      lines.push_back(Format("Host,%d,Net", net));
      for (int node = 1; node <= 40; ++node) {
        unsigned roll = random() % 10;
        if (roll == 0) continue;
        std::string line = Format(",%d,Node,Town,Sysop,1-2,%s", node, roll == 1 ? "300" : "9600");
        lines.push_back(roll == 2 ? Format(";E %s", line.c_str()) : line);
        if (roll == 3) lines.push_back(Format("%s,CM", line.c_str()));  // a second line of one address
      }
    }
    return Lines(lines);
  };
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    EditionLines before = edition(";A 352"), after = edition(";A 359");
    EditionChanges plain = PlainCompare(before, after, 2);
    ExpectSameChanges(CompareEditions(&before, after, 2, 1000), plain);
    EditionChanges bounded = CompareEditions(&before, after, 2, 1);
    EXPECT_EQ(bounded.added + bounded.removed + bounded.changed, plain.added + plain.removed + plain.changed);
    for (const LineChange& change : bounded.changes) {
      // The first of its kind in the plain list.
      auto kind = [](const LineChange& c) { return c.before.empty() ? 0 : c.after.empty() ? 1 : 2; };
      auto first = std::find_if(plain.changes.begin(), plain.changes.end(),
                                [&](const LineChange& c) { return kind(c) == kind(change); });
      ASSERT_NE(first, plain.changes.end());
      EXPECT_EQ(first->address, change.address);
    }
  }

  TALVEN_REQUIRE_REAL_DATA(real);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EditionLines lines;
    std::string all = text.str();
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find('\n', at);
      end = end == std::string::npos ? all.size() : end + 1;
      if (all[at] != '\x1A') lines.Add(all.substr(at, end - at));
      at = end;
    }
    return lines;
  };
  EditionLines before = read(real + "/world-1996/NODELIST.362");
  EditionLines after = read(real + "/world-1996/NODELIST.003");
  ASSERT_GT(after.size(), 30000u);
  EditionChanges plain = PlainCompare(before, after, 1);
  EXPECT_GT(plain.added + plain.removed + plain.changed, 100);
  ExpectSameChanges(CompareEditions(&before, after, 1, 1000000), plain);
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
