// Compilation of the output segment (process run): every segment file
// checked line by line into the dated OUTFILE with header, CRC and the
// inserted texts. What becomes of the edition then is the publish stage's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "diff/edition_lines.h"
#include "files/file_ops.h"
#include "platform/platform.h"

namespace talven {

// An edition written whole: header, texts, every segment's lines, CRC and
// end mark, lying under a temporary name beside OUTFILE until the publish
// stage puts it into place (or throws it away).
struct CompiledEdition {
  std::string path;                     // OUTFILE: the name it takes
  std::unique_ptr<ReplacingFile> file;  // closed and complete; null when none was made
  // Its lines as the read-back that verified the written file's CRC gave
  // them, for the nodediffs made of it.
  EditionLines lines;
  // The data lines each segment entry put into it, by entry index.
  std::vector<int> entryNodes;
  // Why it failed, in words, when it did.
  std::string failure;
};

// Writes and checks this week's edition. 0 or 1 (lines commented out) with
// `edition.file` set; 2 for a fatal error (a segment missing or wrong, the
// edition not written whole), the failed edition then kept under
// FailedEditionPath for the coordinator to read and never under the
// edition's name; 254 when OUTFILE cannot be opened. Nothing is submitted,
// archived or removed here.
int CompileEdition(RunContext& ctx, CompiledEdition& edition);

// Where a failed edition is kept: the edition's name with ".failed", which
// no later run takes for an edition (its extension is no day number).
std::string FailedEditionPath(const std::string& edition);
void KeepFailedEdition(RunContext& ctx, ReplacingFile& edition);

enum class InsertedText { kCopyright, kProlog, kEpilog };

// Appends the COPYRIGHT, PROLOG or EPILOG text to the open output, each line
// led by ";A " (";S " for the prolog) unless it already begins with ';', and
// "####" replaced by the year. A missing file or the name NONE inserts nothing.
void InsertTextFile(RunContext& ctx, InsertedText which, File& output);

}  // namespace talven
