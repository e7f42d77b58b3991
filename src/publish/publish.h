// The publish stage of a process run: the week's edition put into place,
// made into the form the thresholds ask for (archive or nodediff), OUTDIFF
// made, the submission message written when the edition differs from what
// the coordinator above holds, and old editions cleaned up.
//
// Publication is one transaction. Every step that can fail runs before the
// submission message; when one fails, the edition of this week's name, its
// archives and nodediffs, OUTDIFF and SUBMIT.DAT are put back as they were
// before the run. Once the message is written, nothing later undoes it.
// A message that cannot be written leaves the edition in place and the
// submission due in SUBMIT.DAT; every later run sends it (SendDueSubmission)
// until it has gone.
#pragma once

#include <string>
#include <string_view>

#include "core/run_context.h"
#include "segment/compile.h"

namespace talven {

// Publishes a compiled edition. `level` is the compile stage's ErrorLevel;
// the result is the process run's (0, 1, or 2 when a step failed and
// everything was put back). An edition that compiled with 2 or worse, or
// none at all, is left as it is and `level` returned.
int PublishEdition(RunContext& ctx, CompiledEdition& edition, int level);

// Sends the submission SUBMIT.DAT names as due, when its edition is still
// on disk as it was made: its form made again, the message written, and
// "Submission of NAME was due since DD-Mon-YYYY" logged. When that fails
// too, "Submission of NAME pending since DD-Mon-YYYY: REASON" is logged at
// level 0 and the run is marked failed. A process run leaves a due
// submission to its own publish stage (its new edition replaces it).
void SendDueSubmission(RunContext& ctx);

// How the file at `path` is submitted, from its size and the two THRESHOLD
// values.
enum SubmissionForm { kSubmitPlain = 0, kSubmitArchived = 1, kSubmitDiff = 2, kSubmitArchivedDiff = 3 };
int SelectSubmissionForm(RunContext& ctx, const std::string& path);

// The path a submission names for its attached file: `path` ('\\' read as
// the separator) joined to the directory `cwd` unless it is absolute, with
// "." and ".." taken out from the text alone (symbolic links are not
// followed, so the file keeps the name it was given). A mailer started from
// any directory finds the file by it.
std::string AbsolutePath(std::string_view cwd, std::string_view path);

// The longest subject a stored message holds.
inline constexpr std::size_t kSubjectCapacity = 71;

}  // namespace talven
