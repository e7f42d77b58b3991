// Compilation of the output segment (process run): every segment file
// checked line by line into the dated OUTFILE with header, CRC and the
// inserted texts, then submitted, archived or as a nodediff.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/run_context.h"
#include "platform/platform.h"

namespace talven {

// The ErrorLevel of the process run: 0, 1 or 2; 254 when OUTFILE cannot
// be written.
int CompileSegment(RunContext& ctx);

enum class InsertedText { kCopyright, kProlog, kEpilog };

// Appends the COPYRIGHT, PROLOG or EPILOG text to the open output, each line
// led by ";A " (";S " for the prolog) unless it already begins with ';', and
// "####" replaced by the year. A missing file or the name NONE inserts nothing.
void InsertTextFile(RunContext& ctx, InsertedText which, File& output);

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
