/*
 * Sets, reads and measures file time stamps, and prints them in a report on the configured
 * segments. Reading goes through one helper that first proves the file can be opened for update;
 * both the text and the age are built on it. The report turns a table entry into a path, fetches
 * its time text and prints a line, first for the master directory and then for the waiting
 * updates. Failures are logged rather than returned, and the report also raises a flag in the run
 * context.
 */
#include "calendar/received_dates.h"

#include <memory>

#include "base/text.h"
#include "calendar/day_number.h"
#include "calendar/numbered_files.h"
#include "core/log.h"
#include "files/file_ops.h"

namespace talven {

namespace {

constexpr std::size_t kPathCapacity = 255;

// The stamp of a file, read the way the file system allows it: the file must
// open for reading and writing.
bool ReadStamp(RunContext& ctx, const std::string& path, DosStamp& stamp) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kUpdate, FileForm::kBinary);
  if (!f) return false;
  f->Close();
  return ctx.platform.GetStamp(path, stamp);
}

// Node and Hub segments are known by their node number, the others by their net.
int EntryNumber(const SegmentFileEntry& entry) { return entry.Level <= kLevelHub ? entry.Node : entry.Net; }

// The dot is looked for in the entry's own name, so a dot in the directory part does not count.
// Without one the name lacks an extension, and the search rewrites the path in place to the newest
// numbered file.
std::string EntryPath(RunContext& ctx, const std::string& directory, const SegmentFileEntry& entry) {
  std::string path = directory + entry.FileName.str();
  if (path.size() > kPathCapacity) path.resize(kPathCapacity);
  if (entry.FileName.view().find('.') == std::string_view::npos) FindNewestNumberedFile(ctx, path);
  return path;
}

}  // namespace

void SetFileTimeToNow(RunContext& ctx, const std::string& path) {
  LocalTime now = ctx.platform.Now();
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kUpdate, FileForm::kBinary);
  if (!f) {
    LogMessage(ctx, {"Unable to set file time stamp ", path}, 2, Stamp::kYes);
    return;
  }
  LogMessage(ctx, {"Reset file time stamp ", path}, 5, Stamp::kYes);
  f->Close();
  if (!ctx.platform.SetStamp(path, ToDosStamp(now)))
    LogMessage(ctx, {"Unable to set file time stamp ", path}, 2, Stamp::kYes);
}

void GetFileTimeText(RunContext& ctx, const std::string& path, std::string& text) {
  // Cleared first, so a failed read leaves an empty text and not the time of the caller's previous
  // file.
  text.clear();
  DosStamp stamp;
  if (!ReadStamp(ctx, path, stamp)) {
    LogMessage(ctx, {"Unable to get file time stamp ", path}, 2, Stamp::kYes);
    return;
  }
  LogMessage(ctx, "Retrieved file time stamp", 6, Stamp::kYes);
  LocalTime t = FromDosStamp(stamp);
  text = Format("%.2d/%.2d/%d @ %.2d:%.2d:%.2d", t.month, t.day, t.year, t.hour, t.minute, t.second);
}

std::int16_t GetFileAgeDays(RunContext& ctx, const std::string& path) {
  DosStamp stamp;
  if (!ReadStamp(ctx, path, stamp)) {
    LogMessage(ctx, {"Unable to get file time stamp ", path}, 2, Stamp::kYes);
    return 365;
  }
  LogMessage(ctx, "Retrieved file time stamp", 6, Stamp::kYes);
  CalendarDate today = Today(ctx);
  // Taken from the stamp's bit fields directly, so that a damaged month
  // gives day 0 instead of being mended.
  CalendarDate file;
  // The low five bits hold the day, the next four the month and the top seven the years since
  // 1980: 5 January 2000 is 20 * 512 + 1 * 32 + 5 = 10277.
  file.day = static_cast<std::uint8_t>(stamp.date & 0x1F);
  file.month = static_cast<std::uint8_t>((stamp.date >> 5) & 0x0F);
  file.year = static_cast<std::uint16_t>(1980 + (stamp.date >> 9));
  int f = DayOfYear(file);
  int t = GetDayNumber(ctx, 0);
  int age;
  if (file.year == today.year) {
    age = t - f;
  } else if (file.year + 1 == today.year) {
    // The rest of the file's year plus the days of this one, so the leap test is on the file's
    // year: 31 December 2000 seen on 2 January 2001 gives 2 + 366 - 366 = 2.
    age = t + (IsLeapYear(file.year) ? 366 : 365) - f;
  } else {
    // Covers files two or more years back and files from a later year; being above 365, it is
    // brought down to 365 below.
    age = 367;
  }
  // A negative age (a file dated in the future) wraps to a large number.
  if (static_cast<std::uint16_t>(age) > 365) return 365;
  return static_cast<std::int16_t>(age);
}

void WriteReceivedDatesReport(RunContext& ctx, const std::string& path) {
  const ControlSettings& s = ctx.settings;
  CalendarDate week = Today(ctx);
  AdvanceToPublishingDay(s, week);
  ReplacingFile out(ctx.platform, path, FileForm::kText);
  if (!out.is_open()) {
    LogMessage(ctx, "Unable to open file LASTIN.TXT", 0, Stamp::kYes);
    ctx.fileOperationFailed = true;
    return;
  }
  File& f = out.file();
  f.Print("Segment file Dates for the week of %s, %s %.2d, %d -- Day number %.3d \n\n", s.Publish.c_str(),
          MonthName(week.month), week.day, week.year, GetDayNumber(ctx, 1));
  f.Print("Last Processed Files:\n\n");
  // An inclusive upper index, held within the table. The loops start at 1 because entry 0
  // describes the segment made here.
  int last = s.SegmentCount < kMaxSegmentEntry ? s.SegmentCount : kMaxSegmentEntry;
  std::string text;
  for (int i = 1; i <= last; ++i) {
    const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(i)];
    std::string file = EntryPath(ctx, s.Master.str(), entry);
    if (!FileIsMissing(ctx, file)) {
      GetFileTimeText(ctx, file, text);
      f.Print("%-8.8s %-5d segment was last modified %s\n", LevelName(entry.Level), EntryNumber(entry), text.c_str());
    } else {
      f.Print("%-8.8s %-5d segment is not found in master directory\n", LevelName(entry.Level), EntryNumber(entry));
    }
  }
  f.Print("\nUpdates to be processed:\n\n");
  for (int i = 1; i <= last; ++i) {
    const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(i)];
    std::string file = EntryPath(ctx, s.Update.str(), entry);
    // Absence is normal here and gets no line, unlike in the master list above.
    if (FileIsMissing(ctx, file)) continue;
    GetFileTimeText(ctx, file, text);
    f.Print("%-8.8s %-5d segment was last modified %s\n", LevelName(entry.Level), EntryNumber(entry), text.c_str());
  }
  if (!out.Commit()) {
    LogMessage(ctx, "Unable to open file LASTIN.TXT", 0, Stamp::kYes);
    ctx.fileOperationFailed = true;
    return;
  }
  LogMessage(ctx, "Created LASTIN.TXT", 2, Stamp::kYes);
}

}  // namespace talven
