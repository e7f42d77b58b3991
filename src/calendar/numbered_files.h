// Finding the newest numbered edition of a file, and the received nodediff
// or archive of a segment, by a wildcard search in the name's directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"

namespace talven {

// The day number of an extension of exactly three digits, 1..366; 0 for
// any other extension.
int EditionNumber(std::string_view extension);

// One edition of a series, ranked by its day number and its stamp.
struct RankedEdition {
  std::string name;  // as found (a bare file name or a path)
  int number = 0;    // its day number, 1..366
  DosStamp stamp;
};

// What the ranking counts from: this week's day number and the length of
// the year before the year of this week's publishing day.
struct EditionReference {
  int thisWeek = 1;
  int yearLength = 365;
  // Now, by the run's clock; a stamp later than a day after it counts as
  // now. Date 0: no clock, every stamp counts as it is.
  DosStamp now;
};

EditionReference CurrentEditionReference(RunContext& ctx);

// The stamp as the ranking counts it: one later than a day after `now`
// counts as `now` (a date of 0 in `now`: as it is).
DosStamp RankingStamp(DosStamp stamp, DosStamp now);

// Sorts the editions of one series newest first. An edition stamped more
// than 180 days before the newest stamp of the series is last year's and
// ranks below all others (those among themselves by stamp). The rest are
// ranked by how many days their number lies back from a week after this
// week's day, counted across the year's end (so 003 is newer than 363 in
// the first week of a year, and a sender who dates a few days after us is
// still this week's); equal counts go to the later stamp. A stamp from the
// future (a clock that ran ahead, an archive member dated ahead) counts as
// now, so that it cannot outrank every edition that comes after it.
void RankEditions(std::vector<RankedEdition>& editions, EditionReference reference);

// Cuts `name` before the first '.' of its file name part (a '.' in a
// directory name does not count).
void CutExtension(std::string& name);

// The numbered editions name.NNN (exactly three digits, 1..366) in the
// name's directory, newest first by RankEditions, each named as on disk
// (bare file names).
std::vector<RankedEdition> NumberedEditions(RunContext& ctx, const std::string& name);

// Appends the extension of the newest numbered edition by RankEditions to
// `name`. With none the name ends in .000.
void FindNewestNumberedFile(RunContext& ctx, std::string& name);

// 0 when a file name.D* exists (any letter case), `name` then being that
// file as named on disk; 1 when none, `name` then without any extension.
int FindDiffExtension(RunContext& ctx, std::string& name);

// 0 when an archived edition of `name` exists (an extension whose first
// letter is a configured archiver's, in either case), `name` then being
// that file as named on disk; 1 when none, `name` then without any
// extension.
int FindArchivedExtension(RunContext& ctx, std::string& name);

// Removes every file of the dated series of `path` but this week's and last
// week's editions (three digits) and this week's archives, difference files
// and archived difference files.
void RemoveOldEditions(RunContext& ctx, const std::string& path);

// Removes the old files of the coordinator's own dated series `path`
// (OUTFILE). Kept: this week's
// edition, the newest edition older than it (the base of next week's
// nodediff), every edition that ranks newer than this week's (with the
// clock set back, or weeks ahead, nothing newer than the base is lost),
// `alsoKeep` when it names one of the series (the edition last submitted),
// and this week's archives, difference files and archived difference
// files. Editions are ranked as RankEditions ranks them.
void RemoveOldOwnEditions(RunContext& ctx, const std::string& path, const std::string& alsoKeep);

}  // namespace talven
