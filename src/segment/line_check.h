// The checks every nodelist data line goes through: its meaning for the
// hierarchy (SplitNodelistLine), duplicate addresses, the segment's
// identity, keywords, private nodes, phone numbers, baud rates and flags.
//
// A pass over segment files (compilation, the test of all segments, inbound
// receipt) makes one LineContext and, for every file:
//
//   LineContext lines(ctx);                       // once per pass
//   ...
//   lines.StartFile();                            // before each file
//   while (file->ReadLine(line, kNodelistLineCapacity)) {
//     ++lineCounter;
//     CutAtNul(line);
//     if (!IsDataLine(line)) continue;            // comments, empty lines
//     CleanLine(line);                            // compilation only
//     SplitNodelistLine(ctx.settings, lines, line, output);   // output: nullptr unless compiling
//     int duplicate = CheckDuplicateAddress(ctx, lines, lines.Entry.LineNumberValue);
//     LineFindings found = CheckNodelistLine(ctx, lines, segmentEntry, mode, duplicate);
//     if (found.Identity != IdentityError::kNone) { ... found.IdentityMessages ... }
//     ...
//   }
//
// CheckDataLine() does the four steps in one call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "config/settings.h"
#include "core/run_context.h"
#include "nodelist/nodelist_format.h"
#include "platform/platform.h"
#include "segment/line_context.h"
#include "segment/nodelist_entry.h"

namespace talven {

enum class CheckMode { kCompile, kTest, kReceive };

enum class IdentityError { kNone, kType, kNumber };

// One finding of a line with the field it is about and that field as the
// line wrote it, so that the log can say which node was wrong with what.
struct FieldFinding {
  std::string text;   // the finding as in the findings text, "<Invalid Baud Rate> "
  const char* field;  // "number", "keyword", "phone", "baud", "flags"
  std::string value;  // the field as written
  bool error;         // counted as an error (else a warning)
};

// The result of one line: findings text (each finding ends in a blank), the
// error count and whether the flag check found something. For an identity
// error the two log messages are given and the other checks did not run.
struct LineFindings {
  FixedText<255> Text;
  std::int16_t ErrorCount = 0;
  bool FlagError = false;
  IdentityError Identity = IdentityError::kNone;
  std::string IdentityMessages[2];
  // The line is of the file's level or above it (after the first line):
  // it claims no address.
  bool LevelError = false;
  // Each finding of Text, in order, with its field.
  std::vector<FieldFinding> Fields;

  bool IsError() const { return ErrorCount > 0; }
  bool IsWarning() const { return ErrorCount == 0 && !Text.empty(); }
};

// Splits the line into lines.Entry (SplitIntoFields) and updates the
// context: level, net and coordinator phones; writes the separator lines
// ";" to `output` when it is not null (compilation). With `addressOnly` the
// line is split only as far as its address needs (see SplitIntoFields): the
// context's level, net and zone are kept, its phones are not.
void SplitNodelistLine(const ControlSettings& settings, LineContext& lines, std::string_view line, File* output,
                       bool addressOnly = false);

// 1 when the address was already seen in this file, else 0 (and recorded).
// The first data line of a file also fixes the file's level and number.
int CheckDuplicateAddress(RunContext& ctx, LineContext& lines, std::int16_t number);

// The duplicate key of zone, net and node: the text "%d%04d%04d" read back
// as a signed 32-bit number (wrapping).
std::int32_t AddressKey(int zone, int net, int number);

// The key of an address across a whole segment, whose files may be of
// several zones: that of AddressKey with the zone of the last Zone line
// (the own zone before any).
std::int32_t SegmentKey(const ControlSettings& settings, const LineContext& lines, int number);

// The level a line of LevelTable row `row` (-1: none) stands for: a Host
// line counts as Network, a line of no row as Node.
int LineLevel(int row);

// True when one of the flags (each led by a comma) is an Internet flag:
// IBN, IFC, ITN, IVM, INA or IP, with or without a parameter.
bool CarriesInternetFlag(std::string_view flags);

// The number of parts of the phone number ('-' separated), MINPHONE for an
// unpublished private, down or held node and for an unpublished node that
// carries an Internet flag.
std::int16_t CountPhoneParts(const ControlSettings& settings, const NodelistEntry& entry);

// True when the baud rate is in the BAUDRATE list.
bool IsValidBaudRate(const ControlSettings& settings, const NodelistEntry& entry);

// The checks after the duplicate test. `duplicate` is what
// CheckDuplicateAddress gave for the line. With checkIdentity false the
// segment type and number are not tested (receipt goes on checking a file
// whose number was wrong). In compile mode a private node may be rewritten
// as an ordinary node with its coordinator's phone (and the log says so).
LineFindings CheckNodelistLine(RunContext& ctx, LineContext& lines, const SegmentFileEntry& segment, CheckMode mode,
                               int duplicate, bool checkIdentity = true);

// CleanLine (compile mode only), SplitNodelistLine, CheckDuplicateAddress
// and CheckNodelistLine for one data line.
LineFindings CheckDataLine(RunContext& ctx, LineContext& lines, std::string& line, const SegmentFileEntry& segment,
                           CheckMode mode, File* output, bool checkIdentity = true);

// "-- %d:%d/%d --" with own zone, CurrentNet and LineNumberValue.
std::string AddressText(const ControlSettings& settings, const LineContext& lines);

}  // namespace talven
