// The bounds a received file must keep before the receipt spends work on
// it: its size (SIZELIMIT), an archiver that can unpack it, and how many
// lines with errors its receipt lists (ERRORLIST).
#pragma once

#include <cstdint>
#include <string>

#include "core/run_context.h"

namespace talven {

class PassOutput;

// A received or unpacked file larger than SIZELIMIT is rejected: logged,
// answered with a receipt that says so (NOTIFY ERRORS), and moved to
// BADFILES. Returns the ErrorLevel it adds: 0 when the file is within the
// limit and goes on to be checked, 1 when it was rejected, 2 when it could
// not even be moved. `size` is the file's size as measured when it was
// opened; the file is moved as it lies, never read.
int RejectOversizedFile(RunContext& ctx, PassOutput& out, int entryIndex, const std::string& path, std::int64_t size);

// A received file with text after its end-of-file mark (a 0x1A followed by
// anything but 0x1A, CR or LF) is rejected like an oversized file: the
// readers stop at the mark, so the lines after it would be lost unseen.
// `copy` is what was read of `path` (a file of ours): it is read and, on
// rejection, moved to BADFILES under the name of `path`. Returns the
// ErrorLevel it adds (0 when the file ends cleanly).
int RejectTextAfterEndMark(RunContext& ctx, PassOutput& out, int entryIndex, const std::string& path,
                           const std::string& copy);

// The received archives of a segment in `directory` (the segment's name and
// an extension of a letter and two digits, not a nodediff) that no
// archiver slot can unpack are rejected like an oversized file: a level-0
// line, a receipt, BADFILES. Returns the ErrorLevel it adds.
int RejectUnservedArchives(RunContext& ctx, PassOutput& out, int entryIndex, const std::string& directory);

// Counts the lines with errors a receipt or notice lists: the first
// ERRORLIST are listed, the rest only counted in a closing line.
class ErrorListCap {
 public:
  explicit ErrorListCap(const ControlSettings& settings) : limit_(settings.ErrorList) {}
  // True when the next line with errors may still be listed.
  bool Take() { return listed_ < limit_ ? (++listed_, true) : (++unlisted_, false); }
  // Appends "%d more lines with errors are not listed" when lines were left out.
  void Finish(PassOutput& out);
  // Logs the same line at `level` (stamped) when lines were left out: the
  // log and the console are bounded as the receipt is.
  void LogUnlisted(RunContext& ctx, int level) const;

 private:
  int limit_;
  int listed_ = 0;
  int unlisted_ = 0;
};

}  // namespace talven
