/*
 * Turns what was last submitted and what is still due into "key value" lines and back, and keeps
 * them in one small file. Formatting and parsing work on strings alone; the functions that read
 * and write the file call them and add the log messages. Reading has two outcomes that callers
 * must keep apart: an absent file gives an empty record, an unreadable or damaged one gives
 * nullopt. The body digest and the date helper produce values in the forms the record's fields
 * use.
 */
#include "publish/submission_record.h"

#include <cstdlib>
#include <memory>

#include "base/calendar_names.h"
#include "base/sha256.h"
#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"

namespace talven {

namespace {

// Capitals are refused, so a digest has a single spelling and comparing two as plain strings is
// enough.
bool IsDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A value ends at the line end; a CR or LF inside one would start a line
// of its own, so a value never holds one (paths come from our settings).
std::string OneLine(std::string_view value) {
  std::string line(value);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = '?';
  return line;
}

}  // namespace

std::string FormatSubmissionRecord(const SubmissionRecord& record) {
  std::string text = "format 1\n";
  // Every value passes through OneLine here, so "a\nb" goes out as "a?b" and cannot start a line
  // that the parser would take for another key.
  auto put = [&text](std::string_view key, std::string_view value) {
    text.append(key).push_back(' ');
    text.append(OneLine(value)).push_back('\n');
  };
  if (record.submitted) {
    const SubmissionRecord::Submitted& s = *record.submitted;
    put("submitted.edition", s.edition);
    put("submitted.sha256", s.sha256);
    put("submitted.form", s.form);
    put("submitted.file", s.file);
    put("submitted.message", std::to_string(s.message));
    put("submitted.date", s.date);
  }
  if (record.due) {
    put("due.edition", record.due->edition);
    put("due.sha256", record.due->sha256);
    put("due.since", record.due->since);
  }
  return text;
}

std::optional<SubmissionRecord> ParseSubmissionRecord(std::string_view text) {
  SubmissionRecord record;
  SubmissionRecord::Submitted submitted;
  SubmissionRecord::Due due;
  bool format = false;
  // Each key sets a bit of its own, so the keys may come in any order, and a repeated one counts
  // once with its last value standing.
  int submittedKeys = 0, dueKeys = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed still counts: the line is then the whole rest, and the text
    // becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t blank = line.find(' ');
    std::string_view key = line.substr(0, blank);
    // The value starts after the first blank and keeps later ones, so a path such as "/net
    // 250/out" survives. A line without a blank is a key with an empty value.
    std::string value(blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
    if (key == "format") {
      if (value != "1") return std::nullopt;
      format = true;
    } else if (key == "submitted.edition") {
      submitted.edition = value, submittedKeys |= 1;
    } else if (key == "submitted.sha256") {
      submitted.sha256 = value, submittedKeys |= 2;
    } else if (key == "submitted.form") {
      submitted.form = value, submittedKeys |= 4;
    } else if (key == "submitted.file") {
      submitted.file = value, submittedKeys |= 8;
    } else if (key == "submitted.message") {
      submitted.message = std::strtol(value.c_str(), nullptr, 10), submittedKeys |= 16;
    } else if (key == "submitted.date") {
      submitted.date = value, submittedKeys |= 32;
    } else if (key == "due.edition") {
      due.edition = value, dueKeys |= 1;
    } else if (key == "due.sha256") {
      due.sha256 = value, dueKeys |= 2;
    } else if (key == "due.since") {
      due.since = value, dueKeys |= 4;
    }
  }
  // Checked after the loop, so the format line may stand anywhere; empty text also ends here.
  if (!format) return std::nullopt;
  if (submittedKeys != 0) {
    // All six bits add up to 63. A group that was begun but not finished spoils the whole record
    // instead of being dropped: the edition key alone gives 1, and the result is nullopt.
    if (submittedKeys != 63 || submitted.edition.empty() || !IsDigest(submitted.sha256)) return std::nullopt;
    record.submitted = submitted;
  }
  if (dueKeys != 0) {
    // The same rule for the three keys of this group: 1 + 2 + 4 = 7.
    if (dueKeys != 7 || due.edition.empty() || !IsDigest(due.sha256)) return std::nullopt;
    record.due = due;
  }
  return record;
}

std::optional<SubmissionRecord> ReadSubmissionRecord(RunContext& ctx) {
  // Asked before opening, because a failed open alone would not tell a first run from a file that
  // cannot be read.
  if (ctx.platform.KindOf(kSubmissionRecordFile) == EntryKind::kMissing) return SubmissionRecord{};
  std::unique_ptr<File> in = ctx.platform.Open(kSubmissionRecordFile, OpenMode::kRead, FileForm::kBinary);
  if (!in) {
    LogMessage(ctx,
               Format("Critial Error - Can not read %s <%s>", kSubmissionRecordFile,
                      ctx.platform.ErrorText(ctx.platform.LastError()).c_str()),
               0, Stamp::kYes);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  // The record is a few hundred bytes; anything far larger is not ours.
  for (std::size_t got; (got = in->Read(buffer, sizeof buffer)) > 0 && text.size() < 65536;) text.append(buffer, got);
  in->Close();
  std::optional<SubmissionRecord> record = ParseSubmissionRecord(text);
  if (!record)
    LogMessage(ctx,
               Format("Error %s is damaged - nothing is submitted; remove it to submit the next edition as a first "
                      "submission",
                      kSubmissionRecordFile),
               0, Stamp::kYes);
  return record;
}

bool WriteSubmissionRecord(RunContext& ctx, const SubmissionRecord& record) {
  ReplacingFile out(ctx.platform, kSubmissionRecordFile, FileForm::kBinary);
  if (out.is_open()) {
    out.file().Write(FormatSubmissionRecord(record));
    // Success is reported only once Commit has succeeded. A file that did not open and a failed
    // Commit both reach the message below.
    if (out.Commit()) return true;
  }
  LogMessage(ctx,
             Format("Critial Error - Can not write %s <%s>", kSubmissionRecordFile,
                    ctx.platform.ErrorText(out.error()).c_str()),
             0, Stamp::kYes);
  return false;
}

std::optional<std::string> EditionBodyDigest(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> in = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!in) return std::nullopt;
  Sha256 sha;
  // Stays false across blocks until the first line feed is found, so a header longer than one
  // block is skipped as well. A file without any line feed gives the digest of no bytes, not
  // nullopt.
  bool inBody = false;
  static constexpr std::size_t kBlock = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (std::size_t got; (got = in->Read(buffer.get(), kBlock)) > 0;) {
    std::string_view block(buffer.get(), got);
    if (!inBody) {
      std::size_t lf = block.find('\n');
      if (lf == std::string_view::npos) continue;
      // With a 25-byte header and a full first block of 65536 bytes, 65511 bytes are hashed from
      // it; later blocks are hashed whole.
      block.remove_prefix(lf + 1);
      inBody = true;
    }
    sha.Add(block);
  }
  in->Close();
  return sha.FinishHex();
}

std::string RecordDate(RunContext& ctx) {
  LocalTime now = ctx.platform.Now();
  // The day is padded to two digits, as in 01-Jan-2027. The parser takes dates as they stand and
  // does not check them.
  return Format("%02d-%s-%04d", now.day, MonthAbbreviation(now.month), now.year);
}

}  // namespace talven
