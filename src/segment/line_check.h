// The rules every nodelist data line is checked against: splitting into
// fields, the hierarchy context (net and level in force), duplicate
// addresses, the segment's identity, keywords, private nodes, phone numbers,
// baud rates and flags.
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
//     SplitNodelistLine(ctx, lines, line, output);   // output: nullptr unless compiling
//     int duplicate = CheckDuplicateAddress(ctx, lines, lines.entry.LineNumberValue);
//     LineFindings found = CheckNodelistLine(ctx, lines, segmentEntry, mode, duplicate);
//     if (found.identity != IdentityError::kNone) { ... found.identityMessages ... }
//     ...
//   }
//
// CheckDataLine() does the four steps in one call.
#pragma once

#include "nodelist/nodelist_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "flags/flag_check.h"
#include "platform/platform.h"
#include "core/run_context.h"

namespace talven {


// One data line split into its fields. Fields the line does not have are
// empty. Flags holds every field after the baud rate, each led by a comma.
// The other fields are views into the line that was split (or, for a
// private node's phone, into the LineContext): they are valid while that
// line is unchanged, that is until the next line is read and split.
struct NodelistEntry {
  std::string_view Keyword;
  std::string_view Number;
  std::string_view Name;
  std::string_view Location;
  std::string_view Sysop;
  std::string_view Phone;
  std::string_view Baud;
  FixedText<254> Flags;
  std::int16_t LineNumberValue = 0;
};

enum class CheckMode { kCompile, kTest, kReceive };

enum class IdentityError { kNone, kType, kNumber };

// The result of one line: findings text (each finding ends in a blank), the
// error count and whether the flag check found something. For an identity
// error the two log messages are given and the other checks did not run.
struct LineFindings {
  FixedText<255> Text;
  std::int16_t ErrorCount = 0;
  bool FlagError = false;
  IdentityError identity = IdentityError::kNone;
  std::string identityMessages[2];

  bool IsError() const { return ErrorCount > 0; }
  bool IsWarning() const { return ErrorCount == 0 && !Text.empty(); }
};

// The per-file table of address keys seen: an open-addressing set that
// empties in constant time (a slot counts only when it carries the current
// generation), since it is emptied for every file of a pass.
class DuplicateTable {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  bool contains(std::int32_t key) const;
  std::size_t count(std::int32_t key) const { return contains(key) ? 1 : 0; }
  void insert(std::int32_t key);
  void clear();
  // Makes room for `n` keys without growing later.
  void reserve(std::size_t n);

 private:
  struct Slot {
    std::int32_t key = 0;
    std::uint32_t generation = 0;
  };
  void Grow(std::size_t slots);  // to `slots` slots, a power of two
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::uint32_t generation_ = 1;
};

// The running context of one pass. The net, the level and the coordinator
// phones carry over from one file to the next; StartFile() resets the
// per-file part (level and number of the file, duplicate table).
class LineContext {
 public:
  // Makes the flag checker (and so loads the flag lookup data) when FLAGS or
  // AUTO-FLAG is set.
  explicit LineContext(RunContext& ctx);
  ~LineContext();
  LineContext(const LineContext&) = delete;
  LineContext& operator=(const LineContext&) = delete;

  // `fileName` names the file in the log (when its duplicate table fills).
  void StartFile(std::string_view fileName = {});

  // What carries over from one file to the next. A file that ends in an
  // identity error is put back to the carry from before it, so that its net
  // and coordinator phones do not reach the next file.
  struct Carry {
    std::int16_t net = 0;
    std::int16_t level = 0;
    FixedText<79> hubPhone, hostPhone, regionPhone, zonePhone;
  };
  Carry Save() const { return Carry{CurrentNet, CurrentLevel, HubPhone, HostPhone, RegionPhone, ZonePhone}; }
  void Restore(const Carry& carry) {
    CurrentNet = carry.net;
    CurrentLevel = carry.level;
    HubPhone = carry.hubPhone;
    HostPhone = carry.hostPhone;
    RegionPhone = carry.regionPhone;
    ZonePhone = carry.zonePhone;
  }

  // The flag checker of the pass, nullptr when flags are not checked.
  FlagChecker* flagChecker() { return flagChecker_.get(); }

  NodelistEntry entry;  // the line last split

  std::int16_t CurrentNet = 0;
  std::int16_t CurrentLevel = 0;
  FixedText<79> HubPhone;
  FixedText<79> HostPhone;
  FixedText<79> RegionPhone;
  FixedText<79> ZonePhone;

  std::int16_t SegmentLevelOfFile = 0;
  std::int16_t SegmentNumber = 0;

  // The level row the last split line began with: 0..7, or -1 for none.
  int lineRow = -1;
  // The number field of the last split line as a 16-bit value (kept here
  // so that the file's number is known without the line itself).
  std::int16_t lineNumberField = 0;

  // Duplicate table: at most ctx.variant.duplicateCapacity keys per file.
  DuplicateTable duplicates;
  int duplicateCapacity = 0;
  // The file being checked, and whether its full table was reported.
  std::string fileName;
  bool duplicatesFullReported = false;

 private:
  std::unique_ptr<FlagChecker> flagChecker_;
};


// Drops the bytes from a NUL up to the line end, as a C string would end there.
void CutAtNul(std::string& line);

// False for comment lines (";...") and empty lines (nothing or a line end only).
bool IsDataLine(std::string_view line);

// Blanks next to commas vanish, other runs of blanks become one '_';
// characters above 127 become '?'. Compilation only.
void CleanLine(std::string& line);

// Fills lines.entry and updates the context; writes the separator lines
// ";" to `output` when it is not null (compilation).
void SplitNodelistLine(RunContext& ctx, LineContext& lines, std::string_view line, File* output);

// 1 when the address was already seen in this file, else 0 (and recorded).
// The first data line of a file also fixes the file's level and number.
int CheckDuplicateAddress(RunContext& ctx, LineContext& lines, std::int16_t number);

// True when one of the flags (each led by a comma) is an Internet flag:
// IBN, IFC, ITN, IVM, INA or IP, with or without a parameter.
bool CarriesInternetFlag(std::string_view flags);

// The number of parts of the phone number ('-' separated), MINPHONE for an
// unpublished private, down or held node and for an unpublished node that
// carries an Internet flag.
std::int16_t CountPhoneParts(RunContext& ctx, const NodelistEntry& entry);

// True when the baud rate is in the BAUDRATE list.
bool IsValidBaudRate(RunContext& ctx, const NodelistEntry& entry);

// The checks after the duplicate test. `duplicate` is what
// CheckDuplicateAddress gave for the line. With checkIdentity false the
// segment type and number are not tested (receipt goes on checking a file
// whose number was wrong). In compile mode a private node may be rewritten
// as an ordinary node with its coordinator's phone.
LineFindings CheckNodelistLine(RunContext& ctx, LineContext& lines, const SegmentFileEntry& segment, CheckMode mode,
                               int duplicate, bool checkIdentity = true);

// CleanLine (compile mode only), SplitNodelistLine, CheckDuplicateAddress
// and CheckNodelistLine for one data line.
LineFindings CheckDataLine(RunContext& ctx, LineContext& lines, std::string& line, const SegmentFileEntry& segment,
                           CheckMode mode, File* output, bool checkIdentity = true);

// "%s,%s,%s,%s,%s,%s,%s%s" from the fields (no line end); `flags` replaces
// the entry's own flags when not null.
std::string RebuiltLine(const NodelistEntry& entry, const std::string* flags = nullptr);
// The same appended to `out`.
void AppendRebuiltLine(std::string& out, const NodelistEntry& entry, const std::string* flags = nullptr);
// The same written at `to`, which has room for RebuiltLineSize() characters;
// returns the end of what was written.
std::size_t RebuiltLineSize(const NodelistEntry& entry, const std::string* flags = nullptr);
char* PutRebuiltLine(char* to, const NodelistEntry& entry, const std::string* flags = nullptr);
// The two pieces reports quote: "%s,%s,%s,%s,%s" and ",%s,%s%s".
std::string RebuiltFirstPiece(const NodelistEntry& entry);
std::string RebuiltSecondPiece(const NodelistEntry& entry);
// "-- %d:%d/%d --" with own zone, CurrentNet and LineNumberValue.
std::string AddressText(RunContext& ctx, const LineContext& lines);

}  // namespace talven
