// SUBMIT.DAT: what was last submitted to the coordinator above, and what is
// due to go up and has not yet gone. A plain text file beside the log, one
// "key value" pair a line (the value is the rest of the line), written whole
// or not at all:
//
//   format 1
//   submitted.edition out/NET250.352     the edition last submitted
//   submitted.sha256  <64 hex digits>    its bytes after the header line
//   submitted.form    nodediff           plain, archived, nodediff, archived nodediff
//   submitted.file    /abs/out/NET250.D52 the file the message attached
//   submitted.message 12                 the message's number
//   submitted.date    18-Dec-2026
//   due.edition       out/NET250.359     an edition that is due and not yet sent
//   due.sha256        <64 hex digits>
//   due.since         25-Dec-2026        when it first became due
//
// Either group may be missing. Lines of other keys are ignored, so that a
// later version may add some.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace talven {

inline constexpr const char* kSubmissionRecordFile = "SUBMIT.DAT";

struct SubmissionRecord {
  struct Submitted {
    std::string edition, sha256, form, file;
    long message = 0;
    std::string date;
  };
  struct Due {
    std::string edition, sha256, since;
  };
  std::optional<Submitted> submitted;
  std::optional<Due> due;
};

std::string FormatSubmissionRecord(const SubmissionRecord& record);
// nullopt when the text is not a record (no "format 1" line, a group with a
// key missing or a digest that is not 64 hex digits).
std::optional<SubmissionRecord> ParseSubmissionRecord(std::string_view text);

// Reads SUBMIT.DAT. An absent record is an empty one. nullopt (logged at
// level 0) when the file is there but cannot be read or is damaged: what
// went up last is then unknown, and nothing may be submitted on a guess
// (the message says to remove the file, which makes the next submission a
// first one).
std::optional<SubmissionRecord> ReadSubmissionRecord(RunContext& ctx);
// Writes SUBMIT.DAT whole or not at all; false (logged) when it could not.
bool WriteSubmissionRecord(RunContext& ctx, const SubmissionRecord& record);

// The SHA-256 of an edition's bytes after its first line feed (the bytes
// the "has it changed" comparison looks at, CRs and 0x1A included); nullopt
// when the file cannot be read.
std::optional<std::string> EditionBodyDigest(RunContext& ctx, const std::string& path);

// Today as DD-Mon-YYYY, the form of the record's dates.
std::string RecordDate(RunContext& ctx);

}  // namespace talven
