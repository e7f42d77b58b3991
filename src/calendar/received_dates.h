// File time stamps as the record of when a segment arrived, and the
// received-dates report LASTIN.TXT.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_context.h"

namespace talven {

// Dates the file's last write now (seconds rounded down to even). A file that
// cannot be opened for reading and writing keeps its stamp; logged.
void SetFileTimeToNow(RunContext& ctx, const std::string& path);

// "mm/dd/yyyy @ hh:mm:ss" of the file's last write; empty when the file
// cannot be opened for reading and writing.
void GetFileTimeText(RunContext& ctx, const std::string& path, std::string& text);

// Days from the file's last write to today, 0..365; 365 for a file that
// cannot be opened, is older than a year or is dated in the future.
std::int16_t GetFileAgeDays(RunContext& ctx, const std::string& path);

// Writes the report of when every configured segment's MASTER copy and
// waiting update were last written.
void WriteReceivedDatesReport(RunContext& ctx, const std::string& path);

}  // namespace talven
