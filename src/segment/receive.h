// Receipt of inbound segments, archives and nodediffs.
#pragma once

#include <string>

#include "core/run_context.h"

namespace talven {

class PassOutput;

// Takes in the segments that arrived in MAILFILES or UPLOADS, answers each
// sender and files the segment into UPDATE or BADFILES. The ErrorLevel: 0
// nothing to report, 1 a file was rejected or a line had errors, 2 a
// received file could not be filed and was left where it was.
int ReceiveSegments(RunContext& ctx);

// The same, with the receipts and notices going to `output`.
int ReceiveSegments(RunContext& ctx, PassOutput& output);

// Received archives are unpacked into a private directory of this prefix
// made beside them.
inline constexpr const char* kUnpackDirectoryPrefix = ".talven-unpack-";

// Removes the private unpack directories a killed run left in MAILFILES and
// UPLOADS. Called at start-up, while the run holds its lock.
void RemoveLeftoverUnpackDirectories(RunContext& ctx);

}  // namespace talven
