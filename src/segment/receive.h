// Receipt of inbound segments, archives and nodediffs.
#pragma once

#include <string>
#include <string_view>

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

// The start of the name of a private unpack directory this process makes
// in `directory`: the prefix and the process's tag, so that a run of
// another net sharing the inbound can tell a live run's directory from one
// a killed run left.
std::string UnpackDirectoryPrefix(Platform& platform, const std::string& directory);

// The process tag in the name of an unpack directory; empty when the name
// carries none.
std::string_view UnpackDirectoryOwner(std::string_view name);

// Removes the private unpack directories a killed run left in MAILFILES and
// UPLOADS, but none whose process still runs. Called at start-up, while
// the run holds its lock.
void RemoveLeftoverUnpackDirectories(RunContext& ctx);

}  // namespace talven
