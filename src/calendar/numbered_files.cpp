#include "calendar/numbered_files.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "calendar/day_number.h"
#include "files/file_ops.h"

namespace talven {

namespace {

// Replaces the file name of `name` by the first match of `pattern` that has
// an extension, as the match is named on disk.
bool TakeFirstMatch(RunContext& ctx, std::string& name, const std::string& pattern) {
  for (const DirEntry& entry : ctx.platform.Search(pattern)) {
    if (entry.name.find('.') == std::string::npos) continue;
    name = std::string(PathDirectory(name)) + entry.name;
    return true;
  }
  return false;
}

// Days from 1 March of year 0 to the stamp's date: a count in which stamps
// of different years compare by their distance in days.
long DayCount(DosStamp stamp) {
  LocalTime t = FromDosStamp(stamp);
  long y = t.year - (t.month <= 2 ? 1 : 0);
  long m = t.month <= 2 ? t.month + 9 : t.month - 3;
  return y * 365 + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + t.day - 1;
}

bool LaterStamp(DosStamp a, DosStamp b) { return a.date != b.date ? a.date > b.date : a.time > b.time; }

constexpr long kLastYearDays = 180;

}  // namespace

int EditionNumber(std::string_view extension) {
  if (extension.size() != 3) return 0;
  for (char c : extension)
    if (c < '0' || c > '9') return 0;
  int number = (extension[0] - '0') * 100 + (extension[1] - '0') * 10 + (extension[2] - '0');
  return number <= 366 ? number : 0;
}

EditionReference CurrentEditionReference(RunContext& ctx) {
  EditionReference reference;
  reference.thisWeek = GetDayNumber(ctx, 1);
  reference.yearLength = IsLeapYear(PublishingYear(ctx) - 1) ? 366 : 365;
  reference.now = ToDosStamp(ctx.platform.Now());
  return reference;
}

DosStamp RankingStamp(DosStamp stamp, DosStamp now) {
  if (now.date == 0) return stamp;
  const long tomorrow = DayCount(now) + 1;
  const long day = DayCount(stamp);
  return day > tomorrow || (day == tomorrow && stamp.time > now.time) ? now : stamp;
}

void RankEditions(std::vector<RankedEdition>& editions, EditionReference reference) {
  for (RankedEdition& e : editions) e.stamp = RankingStamp(e.stamp, reference.now);
  long newest = 0;
  for (const RankedEdition& e : editions) newest = std::max(newest, DayCount(e.stamp));
  const int length = reference.yearLength > 0 ? reference.yearLength : 365;
  auto lastYears = [&](const RankedEdition& e) { return newest - DayCount(e.stamp) > kLastYearDays; };
  auto back = [&](const RankedEdition& e) { return ((reference.thisWeek + 7 - e.number) % length + length) % length; };
  std::stable_sort(editions.begin(), editions.end(), [&](const RankedEdition& a, const RankedEdition& b) {
    bool oldA = lastYears(a), oldB = lastYears(b);
    if (oldA != oldB) return oldB;
    if (oldA) {
      if (a.stamp.date != b.stamp.date || a.stamp.time != b.stamp.time) return LaterStamp(a.stamp, b.stamp);
      return back(a) < back(b);
    }
    if (back(a) != back(b)) return back(a) < back(b);
    return LaterStamp(a.stamp, b.stamp);
  });
}

void CutExtension(std::string& name) {
  std::size_t dot = ExtensionDot(name);
  if (dot != std::string::npos) name.resize(dot);
}

std::vector<RankedEdition> NumberedEditions(RunContext& ctx, const std::string& name) {
  std::string base = name;
  CutExtension(base);
  std::vector<RankedEdition> found;
  std::string_view wanted = PathFileName(base);
  for (DirEntry& entry : ctx.platform.Search(base + ".*")) {
    std::size_t dot = entry.name.find('.');
    // The pattern's NAME.* also matches longer names with a wildcard in
    // them on some systems: only this series counts.
    if (dot == std::string::npos || !EqualsNoCase(std::string_view(entry.name).substr(0, dot), wanted)) continue;
    int number = EditionNumber(PathExtension(entry.name));
    if (number == 0) continue;
    found.push_back(RankedEdition{std::move(entry.name), number, entry.stamp});
  }
  RankEditions(found, CurrentEditionReference(ctx));
  return found;
}

void FindNewestNumberedFile(RunContext& ctx, std::string& name) {
  CutExtension(name);
  std::vector<RankedEdition> editions = NumberedEditions(ctx, name);
  if (editions.empty()) {
    name += ".000";
    return;
  }
  name += Format(".%03d", editions.front().number);
}

int FindDiffExtension(RunContext& ctx, std::string& name) {
  CutExtension(name);
  return TakeFirstMatch(ctx, name, name + ".D*") ? 0 : 1;
}

int FindArchivedExtension(RunContext& ctx, std::string& name) {
  CutExtension(name);
  for (const ArchiverSlot& slot : ctx.archivers) {
    // A slot without a letter names no archive.
    if (slot.ExtensionLetter == '\0') continue;
    // The search matches the letter without regard to case.
    if (TakeFirstMatch(ctx, name, name + "." + slot.ExtensionLetter + "*")) return 0;
  }
  return 1;
}

void RemoveOldEditions(RunContext& ctx, const std::string& path) {
  // The name is cut at its own first '.': one in a directory name
  // (~/.fido/out/) would make the pattern name other files.
  std::size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return;
  std::string pattern = path.substr(0, dot) + ".*";
  int thisWeek = GetDayNumber(ctx, 1);
  int lastWeek = LastWeekDayNumber(ctx);
  std::string directory = path.rfind(ctx.settings.Master.str(), 0) == 0 && !ctx.settings.Master.empty()
                              ? ctx.settings.Master.str()
                              : ctx.settings.OutPath.str();
  const std::string thisWeekEdition = Format("%03d", thisWeek);
  const std::string lastWeekEdition = Format("%03d", lastWeek);
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Kept: this week's and last week's editions (three digits), this week's
  // archives and nodediffs (a letter and the last two digits of T), and
  // this week's archived nodediff (a letter, D, the last digit of T: the
  // archive of NET250.D22 is NET250.ZD2), which may have just been attached
  // to the submission.
  auto keep = [&](std::string_view ext) {
    if (ext.size() != 3) return false;
    if (isDigit(ext[0]) && isDigit(ext[1]) && isDigit(ext[2])) return ext == thisWeekEdition || ext == lastWeekEdition;
    if (!isLetter(ext[0])) return false;
    if (ext.substr(1) == std::string_view(thisWeekEdition).substr(1)) return true;
    return (ext[1] == 'D' || ext[1] == 'd') && ext[2] == thisWeekEdition[2];
  };
  for (const DirEntry& entry : ctx.platform.Search(pattern)) {
    std::size_t entryDot = entry.name.find('.');
    if (entryDot == std::string::npos) continue;
    if (keep(std::string_view(entry.name).substr(entryDot + 1))) continue;
    RemoveFile(ctx, directory + entry.name);
  }
}

void RemoveOldOwnEditions(RunContext& ctx, const std::string& path, const std::string& alsoKeep) {
  // The name is cut at its own first '.': one in a directory name
  // (~/.fido/out/) would make the pattern name other files.
  std::size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return;
  std::string pattern = path.substr(0, dot) + ".*";
  int thisWeek = GetDayNumber(ctx, 1);
  std::string directory = path.rfind(ctx.settings.Master.str(), 0) == 0 && !ctx.settings.Master.empty()
                              ? ctx.settings.Master.str()
                              : ctx.settings.OutPath.str();
  const std::string thisWeekEdition = Format("%03d", thisWeek);
  std::string kept = std::string(PathFileName(alsoKeep));

  // The editions newest first: every one up to this week's (a number at
  // most a week back from a week ahead, as the ranking counts) stays, and so
  // does the first one older than that.
  std::vector<RankedEdition> editions = NumberedEditions(ctx, path);
  const EditionReference reference = CurrentEditionReference(ctx);
  const int length = reference.yearLength > 0 ? reference.yearLength : 365;
  std::vector<std::string> keptEditions;
  for (const RankedEdition& e : editions) {
    keptEditions.push_back(e.name);
    int back = ((reference.thisWeek + 7 - e.number) % length + length) % length;
    if (back > 7) break;
  }
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Archives and nodediffs kept: this week's (a letter and the last two
  // digits of T), and this week's archived nodediff (a letter, D, the last
  // digit of T: the archive of NET250.D22 is NET250.ZD2), which may have
  // just been attached to the submission.
  auto keepForm = [&](std::string_view ext) {
    if (ext.size() != 3 || !isLetter(ext[0])) return false;
    if (ext.substr(1) == std::string_view(thisWeekEdition).substr(1)) return true;
    return (ext[1] == 'D' || ext[1] == 'd') && ext[2] == thisWeekEdition[2];
  };
  for (const DirEntry& entry : ctx.platform.Search(pattern)) {
    std::size_t entryDot = entry.name.find('.');
    if (entryDot == std::string::npos) continue;
    std::string_view ext = std::string_view(entry.name).substr(entryDot + 1);
    if (ext.size() == 3 && isDigit(ext[0]) && isDigit(ext[1]) && isDigit(ext[2])) {
      if (EditionNumber(ext) != 0 &&
          (std::find(keptEditions.begin(), keptEditions.end(), entry.name) != keptEditions.end() ||
           EqualsNoCase(entry.name, kept)))
        continue;
    } else if (keepForm(ext)) {
      continue;
    }
    RemoveFile(ctx, directory + entry.name);
  }
}

}  // namespace talven
