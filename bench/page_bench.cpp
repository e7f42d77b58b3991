// Times the week's page for a zone-sized net: the status a /Process run on
// a full nodelist would leave, its segments the list's zones (or, with
// --segments=N, N segments of equal size), each with ERRORLIST findings
// made of its own lines, this week's changes against last week's list
// (ERRORLIST of each kind listed), and a history of 53 weeks of daily runs.
// Prints the page's size and the median time to render it and to write it.
//
//   page_bench THIS_WEEK [LAST_WEEK] [--segments=N] [--runs=N] [--out=FILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/build_variant.h"
#include "core/run_context.h"
#include "platform/posix_platform.h"
#include "report/page.h"

namespace {

using namespace talven;

constexpr int kErrorList = 100;  // ERRORLIST's default

// One data line with its full address. The zone in force where the line stood is kept beside it,
// so that MakeStatus can number a segment without parsing the address again.
struct ListLine {
  std::string address;
  std::string text;
  int zone = 0;
};

// The data lines of a nodelist with their addresses.
std::vector<ListLine> ReadList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<ListLine> lines;
  std::string line;
  // A node line gives only its own number, so zone and net carry over from the last line that set
  // them.
  int zone = 0, net = 0;
  while (std::getline(in, line)) {
    // The file is read in binary, so a CR before the line feed is still there. It is cut so that
    // lists with different line ends compare equal by text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '\x1a') continue;
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string keyword = line.substr(0, comma);
    // The conversion stops at the next comma: "Host,250,Name" gives 250.
    const int number = std::atoi(line.c_str() + comma + 1);
    int node = number;
    // A Zone line also sets the net, as zone 2 opens with 2:2/0. After "Host,250" the address is
    // 2:250/0, and ",100" below it becomes 2:250/100. Other keywords, such as Hub, leave the net
    // alone and count as nodes.
    if (keyword == "Zone") {
      zone = net = number, node = 0;
    } else if (keyword == "Region" || keyword == "Host") {
      net = number, node = 0;
    }
    lines.push_back({std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node), line, zone});
  }
  return lines;
}

// The n-th comma-separated field of a line.
std::string Field(const std::string& line, int n) {
  // Fields count from 0, so field 1 of "Host,250,Name" is "250". A line with too few commas gives
  // an empty string. For the last field the search for a closing comma finds nothing, and the huge
  // length that results is cut by substr at the end of the line.
  std::size_t start = 0;
  for (int i = 0; i < n && start != std::string::npos; ++i) {
    start = line.find(',', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return line.substr(start, line.find(',', start) - start);
}

// Builds the status in memory from the two lists. The run's own values are fixed; the segments and
// the edition's changes follow the input, so they set the size of the page.
NetStatus MakeStatus(const std::vector<ListLine>& list, const std::vector<ListLine>& last, int segmentCount) {
  NetStatus st;
  st.net = "World";
  st.address = "1:1/0";
  st.level = "Composite";
  st.maxAge = 14;
  st.mode = "process";
  st.start = "1997-01-03T12:00:00+00:00";
  st.end = "1997-01-03T12:00:01+00:00";
  st.status = 1;
  st.filesTaken = 6;
  st.messagesWritten = 7;

  // The segments: the zones, or equal parts.
  std::vector<std::vector<const ListLine*>> parts;
  for (const ListLine& line : list) {
    // With a segment count, a part is full at size / count + 1 lines: 10 lines in 3 segments give
    // 4, 4 and 2. Rounding can leave fewer parts than asked: 10 lines in 6 give 5 parts of 2.
    // Without a count a Zone line starts a part. The test for no parts comes first because back()
    // needs an element.
    const bool starts = segmentCount > 0 ? parts.empty() || static_cast<int>(parts.back().size()) >=
                                                                static_cast<int>(list.size()) / segmentCount + 1
                                         : parts.empty() || line.text.rfind("Zone,", 0) == 0;
    if (starts) parts.emplace_back();
    // The parts point into the list, which must stay unchanged while they are in use.
    parts.back().push_back(&line);
  }
  int entry = 0;
  for (const auto& part : parts) {
    SegmentStatus s;
    s.entry = ++entry;
    s.level = segmentCount > 0 ? "Network" : "Zone";
    s.number = part.front()->zone;
    s.file = "ZONE" + std::to_string(s.number) + "-" + std::to_string(entry);
    s.address = part.front()->address;
    s.sysop = Field(part.front()->text, 4);
    s.newest = "master/" + s.file + ".003";
    s.day = 3;
    s.arrived = "1997-01-02T21:00:00+00:00";
    // Segments 5, 10, 15 and so on are late at 20 days, past the maxAge of 14; the others are a
    // day old.
    s.ageDays = entry % 5 ? 1 : 20;
    s.age = entry % 5 ? "on time" : "late";
    s.nodes = static_cast<int>(part.size());
    // Every third line found wrong, ERRORLIST of them listed.
    for (std::size_t i = 0; i < part.size(); i += 3) {
      const ListLine* line = part[i];
      // Past the limit findings are only counted. A part of 400 lines has 134 findings: 100 are
      // listed and 34 counted.
      if (static_cast<int>(s.findings.size()) == kErrorList) {
        ++s.findingsNotListed;
        continue;
      }
      // The size is read before the new finding is added, so line numbers run from 10 and the last
      // value alternates, starting with true.
      s.findings.push_back({s.file, static_cast<int>(s.findings.size()) + 10, line->address, "phone",
                            Field(line->text, 5), "<Invalid Phone Number> ", s.findings.size() % 2 == 0});
    }
    s.lastReceipt = ReceiptRecord{entry + 1, s.file + ".003 received", "02-Jan-1997"};
    st.segments.push_back(std::move(s));
  }

  EditionRecord ed;
  ed.name = "out/WORLD.003";
  ed.day = 3;
  ed.crc = 12345;
  ed.nodes = static_cast<int>(list.size());
  ed.state = "published";
  // The maps hold pointers to save copying the texts, and sort by address as text, so 1:10/0 comes
  // before 1:2/0. When an address occurs twice, emplace keeps its first line.
  std::map<std::string, const std::string*> before, after;
  for (const ListLine& line : last) before.emplace(line.address, &line.text);
  for (const ListLine& line : list) after.emplace(line.address, &line.text);
  // Each kind has its own limit, so many additions cannot crowd out removals or changes; the
  // totals in ed go on counting past it. An empty old text marks an addition, an empty new one a
  // removal. Without last week's list every address counts as added.
  int listedAdded = 0, listedRemoved = 0, listedChanged = 0;
  for (const auto& [address, text] : after) {
    auto was = before.find(address);
    if (was == before.end()) {
      ++ed.added;
      if (listedAdded++ < kErrorList) ed.changes.push_back({address, "", *text});
    } else if (*was->second != *text) {
      ++ed.changed;
      if (listedChanged++ < kErrorList) ed.changes.push_back({address, *was->second, *text});
    }
  }
  for (const auto& [address, text] : before)
    if (!after.count(address)) {
      ++ed.removed;
      if (listedRemoved++ < kErrorList) ed.changes.push_back({address, *text, ""});
    }
  st.edition = ed;
  st.submission = {
      "sent", "out/WORLD.003", "archived nodediff", "/var/lib/talven/world/out/NODEDIFF.A03", "1:1/1", 8, "", ""};
  return st;
}

// Gives 53 * 7 = 371 entries, six test runs and then a process run in each week. Only process runs
// name an edition and carry a node count, which climbs from nodes - 300 in week 0 to nodes - 40 in
// week 52.
std::vector<HistoryEntry> MakeHistory(int nodes) {
  std::vector<HistoryEntry> history;
  for (int week = 0; week < 53; ++week)
    for (int day = 0; day < 7; ++day) {
      const bool process = day == 6;
      history.push_back({"1997-01-03T12:00:01+00:00", process ? "process" : "test", process ? 1 : 3,
                         process ? "out/WORLD." + std::to_string(100 + week) : "", 100 + week,
                         process ? nodes - 300 + week * 5 : 0});
    }
  return history;
}

// Sorts its own copy, so the caller's times keep their order. Of 31 times it takes the 16th, of an
// even number the upper middle one. The list must not be empty.
double MedianMs(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  int segments = 0, runs = 31;
  std::string out = "page_bench.html";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--segments=", 0) == 0) {
      segments = std::atoi(arg.c_str() + 11);
    } else if (arg.rfind("--runs=", 0) == 0) {
      // At least one run, so that MedianMs has a time to pick from.
      runs = std::max(1, std::atoi(arg.c_str() + 7));
    } else if (arg.rfind("--out=", 0) == 0) {
      out = arg.substr(6);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: page_bench THIS_WEEK [LAST_WEEK] [--segments=N] [--runs=N] [--out=FILE]\n");
    return 2;
  }
  const std::vector<ListLine> list = ReadList(files[0]);
  const std::vector<ListLine> last = files.size() > 1 ? ReadList(files[1]) : std::vector<ListLine>{};
  // Status and history are built once, outside the timed loop, so reading and comparing the lists
  // does not count.
  const NetStatus status = MakeStatus(list, last, segments);
  const std::vector<HistoryEntry> history = MakeHistory(static_cast<int>(list.size()));

  PosixPlatform platform;
  RunContext ctx(platform, kOs2Build);
  std::vector<double> render, write;
  std::size_t size = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    size = RenderPage(status, history).size();
    auto t1 = std::chrono::steady_clock::now();
    if (!WritePage(ctx, out, status, history)) {
      std::fprintf(stderr, "page_bench: cannot write %s\n", out.c_str());
      return 1;
    }
    auto t2 = std::chrono::steady_clock::now();
    render.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    write.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  int findings = 0;
  for (const SegmentStatus& s : status.segments) findings += static_cast<int>(s.findings.size());
  std::printf("%zu lines in %zu segments, %d findings held, %zu changes held (+%d -%d ~%d), %zu history lines\n",
              list.size(), status.segments.size(), findings, status.edition->changes.size(), status.edition->added,
              status.edition->removed, status.edition->changed, history.size());
  std::printf("page %zu bytes; median of %d: render %.2f ms, render and write %.2f ms\n", size, runs, MedianMs(render),
              MedianMs(render) + MedianMs(write));
  return 0;
}
