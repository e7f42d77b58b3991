/*
 * Turns the findings of a checked line into log lines and entries of the run's record, each tied
 * to file, line and node address.
 */
#include "segment/finding_lines.h"

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "core/log.h"

namespace talven {

std::string FindingAddress(const ControlSettings& settings, const LineContext& lines) {
  // Zone 0 means no Zone line was split yet. With own zone 2, a Host,250 line gives 2:250/0, since
  // SplitNodelistLine moves its number into CurrentNet and zeroes it.
  int zone = lines.CurrentZone != 0 ? lines.CurrentZone : settings.OwnZone;
  return Format("%d:%d/%d", zone, lines.CurrentNet, lines.Entry.LineNumberValue);
}

void ReportFieldFindings(RunContext& ctx, FileRecord& record, std::string_view file, int line, std::string_view address,
                         const std::vector<FieldFinding>& fields, int level) {
  std::string number = Format(" line %d, ", line);
  for (const FieldFinding& f : fields) {
    // The finding text ends in its blank, before the quoted value.
    LogMessage(ctx, {file, number, address, ": ", f.text, "\"", f.value, "\""}, level, Stamp::kYes);
    // Warnings are recorded as well as errors; the error flag tells them apart, whatever the log
    // level.
    record.findings.push_back(
        LineFinding{std::string(file), line, std::string(address), f.field, f.value, f.text, f.error});
  }
}

std::size_t AddFileRecord(RunContext& ctx, int entry, std::string_view name, std::string_view form) {
  FileRecord file;
  file.entry = entry;
  file.name = std::string(name);
  file.form = std::string(form);
  file.day = EditionNumber(PathExtension(name));
  ctx.record.files.push_back(std::move(file));
  return ctx.record.files.size() - 1;
}

}  // namespace talven
