// The lines that name, for each finding of a checked line, the node and the
// field at fault as the sender wrote it, and the record the run keeps of
// the files a pass met.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "segment/line_check.h"
#include "segment/line_context.h"

namespace talven {

// "zone:net/node" of the line last split: the zone of the last Zone line
// (the own zone before any), the current net, the line's node number (0 for
// a coordinator's line).
std::string FindingAddress(const ControlSettings& settings, const LineContext& lines);

// Logs `FILE line N, ADDRESS: <finding> "VALUE"` for every finding at
// `level` (stamped) and adds each to the file's record.
void ReportFieldFindings(RunContext& ctx, FileRecord& record, std::string_view file, int line, std::string_view address,
                         const std::vector<FieldFinding>& fields, int level);

// Adds a record for a file the pass meets and returns its index in
// ctx.record.files (an index stays valid while records are added).
std::size_t AddFileRecord(RunContext& ctx, int entry, std::string_view name, std::string_view form);

}  // namespace talven
