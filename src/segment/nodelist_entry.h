// One nodelist data line as fields: the line's preparation before it is
// split (CutAtNul, IsDataLine, CleanLine), the split into a NodelistEntry,
// and the line rebuilt from the fields the way it is written and quoted.
//
// Nothing here knows the hierarchy: SplitIntoFields() only cuts a line into
// its fields; SplitNodelistLine() (segment/line_check.h) adds what the line
// means for the net, the level and the coordinator phones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talven {

// One data line split into its fields. Fields the line does not have are
// empty. Flags holds every field after the baud rate, each led by a comma,
// at most 254 characters. The fields are views into the line that was split
// (or, for a private node's phone, into the LineContext; for flags that do
// not lie in the line as written, into the entry's own copy): they are
// valid while that line is unchanged, that is until the next line is read
// and split. An entry is not copied, as its Flags may point into itself.
struct NodelistEntry {
  static constexpr std::size_t kFlagsCapacity = 254;
  NodelistEntry() = default;
  NodelistEntry(const NodelistEntry&) = delete;
  NodelistEntry& operator=(const NodelistEntry&) = delete;

  std::string_view Keyword;
  std::string_view Number;
  std::string_view Name;
  std::string_view Location;
  std::string_view Sysop;
  std::string_view Phone;
  std::string_view Baud;
  std::string_view Flags;
  std::int16_t LineNumberValue = 0;  // the low 16 bits of Number's leading decimal
  // The flags joined, when they do not lie in the line as they are written.
  char FlagsCopy[kFlagsCapacity];
};

// Drops the bytes from a NUL up to the line end, as a C string would end there.
void CutAtNul(std::string& line);

// False for comment lines (";...") and empty lines (nothing or a line end only).
bool IsDataLine(std::string_view line);

// Blanks at the end of the line (before its line end) are dropped; then
// blanks next to commas vanish, other runs of blanks become one '_';
// characters above 127 become '?'. Compilation only, before the split.
void CleanLine(std::string& line);

// Fills every field of `entry` from `line`: fields lie between runs of
// separators (commas and line ends, one run counts as one); a line that
// begins with ',' has no Keyword and its first field is the Number. The
// views point into `line`. With `addressOnly` only Keyword and Number (and
// LineNumberValue) are filled, the other fields left empty: enough to key
// the line by its address.
void SplitIntoFields(std::string_view line, NodelistEntry& entry, bool addressOnly = false);

// "%s,%s,%s,%s,%s,%s,%s%s" from the fields (no line end); `flags` replaces
// the entry's own flags when not null.
std::string RebuiltLine(const NodelistEntry& entry, const std::string* flags = nullptr);
// The same appended to `out`.
void AppendRebuiltLine(std::string& out, const NodelistEntry& entry, const std::string* flags = nullptr);
// The length of the rebuilt line, and the line written at `to`, which has
// room for that many characters; PutRebuiltLine returns the end of what it
// wrote.
std::size_t RebuiltLineSize(const NodelistEntry& entry, const std::string* flags = nullptr);
char* PutRebuiltLine(char* to, const NodelistEntry& entry, const std::string* flags = nullptr);
// True when `line` is the rebuilt line (with `flags` as above) and one '\n':
// every field lies where the rebuilt line has it, parted by single commas.
// Such a line is written as it stands.
bool LiesAsRebuilt(std::string_view line, const NodelistEntry& entry, const std::string* flags = nullptr);
// The two pieces reports quote: "%s,%s,%s,%s,%s" and ",%s,%s%s".
std::string RebuiltFirstPiece(const NodelistEntry& entry);
std::string RebuiltSecondPiece(const NodelistEntry& entry);

}  // namespace talven
