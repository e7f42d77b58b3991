#include "report/history.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "fault_platform.h"
#include "report/iso_time.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;
using testing::FaultOp;
using testing::FaultPlatform;

// The time `days` days (and `seconds` seconds) after 2026-01-01 00:00 UTC,
// written with an offset of one hour.
std::string Day(int days, int seconds = 0) {
  std::int64_t t = 1767225600 + static_cast<std::int64_t>(days) * 86400 + seconds + 3600;
  std::int64_t d = t / 86400, s = t % 86400;
  // Civil date from days since 1970 (the inverse of the reader's rule).
  d += 719468;
  std::int64_t era = d / 146097, doe = d - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1), month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(yoe + era * 400 + (month <= 2));
  return IsoTime(LocalTime{year, month, day, 0, static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                           static_cast<int>(s % 60), 60});
}

HistoryEntry Entry(const std::string& end, int nodes = 19, const std::string& edition = "out/NET3417.004") {
  return HistoryEntry{end, "process", 1, edition, 4, nodes};
}

std::vector<int> Nodes(const std::vector<HistoryEntry>& entries) {
  std::vector<int> nodes;
  for (const HistoryEntry& e : entries) nodes.push_back(e.nodes);
  return nodes;
}

TEST(History, ALineReadsBackAndADamagedOneIsNone) {
  EXPECT_EQ(Day(0), "2026-01-01T01:00:00+01:00");
  EXPECT_EQ(Day(59, 3599), "2026-03-01T01:59:59+01:00");
  HistoryEntry e{Day(3), "test \"all\"\n\\", 5, "out/NET\x81\x01.004", 4, 19};
  std::string line = HistoryLine(e);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  std::optional<HistoryEntry> back = ParseHistoryLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->end, e.end);
  EXPECT_EQ(back->mode, e.mode);
  EXPECT_EQ(back->status, e.status);
  EXPECT_EQ(back->edition, e.edition);
  EXPECT_EQ(back->day, e.day);
  EXPECT_EQ(back->nodes, e.nodes);
  const std::string cases[] = {
      "",
      line.substr(0, line.size() - 1),
      "[" + line + "]",
      "{\"end\": \"yesterday\", \"mode\": \"test\"}",
      "{\"mode\": \"test\"}",  // no end
      "{\"end\": \"" + Day(1) + "\", \"nodes\": \"19\"}",
      "{\"end\": \"" + Day(1) + "\", \"edition\": \"" + std::string(kHistoryMaxLineBytes, 'x') + "\"}",
  };
  for (const std::string& text : cases) EXPECT_FALSE(ParseHistoryLine(text)) << text.substr(0, 80);
}

TEST(History, KeepsFiftyThreeWeeksBeforeTheNewestRun) {
  std::vector<HistoryEntry> entries;
  for (int week = 0; week < 60; ++week) entries.push_back(Entry(Day(week * 7), week));
  // The last line is 59 weeks in; the new run a week later.
  std::vector<HistoryEntry> kept = BoundedHistory(entries, Entry(Day(60 * 7), 60));
  ASSERT_EQ(kept.size(), 54u);
  EXPECT_EQ(kept.front().nodes, 7);  // 53 weeks before the new run, to the second
  EXPECT_EQ(kept.back().nodes, 60);
  kept = BoundedHistory(entries, Entry(Day(60 * 7, 1), 60));
  EXPECT_EQ(kept.front().nodes, 8);
  // A clock set back: the lines that now lie in the future are kept, and
  // the new run still goes in last.
  kept = BoundedHistory(entries, Entry(Day(30 * 7), 99));
  EXPECT_EQ(kept.size(), 61u);
  EXPECT_EQ(kept.back().nodes, 99);
}

TEST(History, NeverLongerThanItsCap) {
  std::vector<HistoryEntry> entries(kHistoryMaxLines + 10, Entry(Day(100)));
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].nodes = static_cast<int>(i);
  std::vector<HistoryEntry> kept = BoundedHistory(entries, Entry(Day(1), -1));
  ASSERT_EQ(kept.size(), kHistoryMaxLines);
  EXPECT_EQ(kept.front().nodes, 11);  // the oldest lines go
  EXPECT_EQ(kept[kept.size() - 2].nodes, static_cast<int>(kHistoryMaxLines + 9));
  EXPECT_EQ(kept.back().nodes, -1);
}

TEST(History, ARunsLineNamesOnlyAPublishedEdition) {
  RunRecord run;
  run.mode = "process";
  run.end = Day(7);
  run.status = 1;
  run.edition = EditionRecord{};
  run.edition->name = "out/NET3417.004";
  run.edition->day = 4;
  run.edition->nodes = 19;
  run.edition->state = "published";
  HistoryEntry e = HistoryEntryOf(run);
  EXPECT_EQ(e.end, Day(7));
  EXPECT_EQ(e.mode, "process");
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.edition, "out/NET3417.004");
  EXPECT_EQ(e.day, 4);
  EXPECT_EQ(e.nodes, 19);
  run.edition->state = "failed";
  e = HistoryEntryOf(run);
  EXPECT_EQ(e.edition, "");
  EXPECT_EQ(e.nodes, 0);
}

class HistoryFileTest : public ContextTest {};

TEST_F(HistoryFileTest, AppendsAndPassesOverDamagedLines) {
  EXPECT_TRUE(ReadHistory(ctx).empty());
  ASSERT_TRUE(AppendHistory(ctx, Entry(Day(1), 1)));
  ASSERT_TRUE(AppendHistory(ctx, Entry(Day(2), 2)));
  EXPECT_EQ(Nodes(ReadHistory(ctx)), (std::vector<int>{1, 2}));
  EXPECT_TRUE(TemporariesIn(".").empty());
  // Damage of every kind between good lines: garbage, a line too long to
  // be ours (longer than a read block), CR LF ends, a cut last line.
  std::string text = ReadFile(kHistoryFile);
  std::string three = HistoryLine(Entry(Day(3), 3));
  WriteFile(kHistoryFile,
            "garbage\n" + text + std::string(100000, '{') + "\n\n" + three + "\r\n" + three.substr(0, 20));
  EXPECT_EQ(Nodes(ReadHistory(ctx)), (std::vector<int>{1, 2, 3}));
  ASSERT_TRUE(AppendHistory(ctx, Entry(Day(4), 4)));
  EXPECT_EQ(Nodes(ReadHistory(ctx)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ReadFile(kHistoryFile), text + three + "\n" + HistoryLine(Entry(Day(4), 4)) + "\n");
  // A last line that lost only its line end is whole.
  WriteFile(kHistoryFile, text + three);
  EXPECT_EQ(Nodes(ReadHistory(ctx)), (std::vector<int>{1, 2, 3}));
}

TEST_F(HistoryFileTest, AFileOfMoreThanFiftyThreeWeeksIsCut) {
  std::string text;
  for (int week = 0; week < 70; ++week) text += HistoryLine(Entry(Day(week * 7), week)) + "\n";
  WriteFile(kHistoryFile, text);
  ASSERT_TRUE(AppendHistory(ctx, Entry(Day(70 * 7), 70)));
  std::vector<HistoryEntry> entries = ReadHistory(ctx);
  ASSERT_EQ(entries.size(), 54u);
  EXPECT_EQ(entries.front().nodes, 17);
  EXPECT_EQ(entries.back().nodes, 70);
}

// A fault at any step of an append (the read included) leaves the old
// history whole, and an append that reports success leaves the new one.
TEST_F(HistoryFileTest, AFaultAnywhereLeavesTheOldFileOrTheNew) {
  std::string oldText;
  for (int day = 0; day < 5; ++day) oldText += HistoryLine(Entry(Day(day), day)) + "\n";
  const std::string newText = oldText + HistoryLine(Entry(Day(5), 5)) + "\n";
  for (FaultOp op : {FaultOp::kOpenForReading, FaultOp::kRead, FaultOp::kOpenForWriting, FaultOp::kWrite,
                     FaultOp::kClose, FaultOp::kRename}) {
    for (testing::CloseFault closeFault : {testing::CloseFault::kKeepsBytes, testing::CloseFault::kDropsBuffered}) {
      for (testing::WriteFault writeFault : {testing::WriteFault::kNothing, testing::WriteFault::kShort}) {
        for (int nth = 1; nth <= 3; ++nth) {
          for (bool andAfter : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "op " << static_cast<int>(op) << " nth " << nth << " after " << andAfter);
            WriteFile(kHistoryFile, oldText);
            FaultPlatform faulty(platform);
            faulty.SetCloseFault(closeFault);
            faulty.SetWriteFault(writeFault);
            faulty.FailNth(op, nth, ENOSPC, andAfter);
            RunContext c(faulty, kDosBuild);
            bool written = AppendHistory(c, Entry(Day(5), 5));
            const std::string now = ReadFile(kHistoryFile);
            EXPECT_EQ(now, written ? newText : oldText);
            if (faulty.FaultsHit() == 0) {
              EXPECT_TRUE(written);
            }
            // A disk that stays full fails the append (a read that delivers
            // less than asked is none: the reader goes on for the rest).
            if (andAfter && faulty.FaultsHit() > 0 && op != FaultOp::kRead) {
              EXPECT_FALSE(written);
            }
            for (const std::string& t : TemporariesIn(".")) std::remove(t.c_str());
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace talven
