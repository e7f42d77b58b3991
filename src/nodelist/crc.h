// The nodelist CRC: CRC-16/XMODEM over every byte after the header line,
// the end-of-file mark 0x1A skipped, stored as five digits at the end of the
// header line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace talven {

// Continues a CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection,
// no final xor) over `data`, skipping bytes of value 26.
std::uint16_t UpdateNodelistCrc(std::uint16_t crc, std::string_view data);

// The CRC of the file from byte offset headerLength + 1 (headerLength counts
// the header's characters with its line feed but without its CR). None,
// after "Can't open file" on the console, when the file cannot be opened.
std::optional<std::uint16_t> ComputeNodelistCrc(RunContext& ctx, const std::string& path, int headerLength);

// Writes the CRC as five digits over the last five characters of the header
// line and prints "CRC : nnnnn". False when the file could not be opened,
// written or closed.
bool WriteHeaderCrc(RunContext& ctx, std::uint16_t crc, const std::string& path);

// What checking an edition's header CRC found.
struct CrcCheck {
  enum class Outcome {
    kMatch,       // the stored CRC is right, or 0 (the check disabled)
    kMismatch,    // the stored CRC is not the one computed
    kUnreadable,  // the file cannot be opened
  };
  Outcome outcome = Outcome::kUnreadable;
  // "CRC Check File: ...", "CRC Disabled!" or "CRC Fail File: ..."; empty
  // when the file cannot be opened.
  std::string message;

  bool matches() const { return outcome == Outcome::kMatch; }
};

// Checks the CRC stored at the end of the header line of the file at `path`.
CrcCheck CheckHeaderCrc(RunContext& ctx, const std::string& path);

// CheckHeaderCrc on the bytes of a file already read whole: the same
// answers and messages, without reading the file again.
CrcCheck CheckHeaderCrcOfContents(std::string_view contents);

// The same check fed with a file's bytes in order, as they are read for
// another purpose, so that the file is read only once.
class HeaderCrcCheck {
 public:
  void Feed(std::string_view bytes);
  // CheckHeaderCrc's answer for the bytes fed (a match or a mismatch).
  CrcCheck Finish();

 private:
  void Start();

  std::string prefix_;  // the first bytes, held until the header line is known
  bool started_ = false;
  std::size_t from_ = 0;  // the offset the CRC starts at
  std::size_t seen_ = 0;  // bytes fed once started
  std::uint16_t stored_ = 0;
  std::uint16_t crc_ = 0;
};

// The length of the header line as the CRC functions count it (text mode:
// characters including the line feed, CR excluded), at most 254; -1 when the
// file cannot be opened.
int HeaderLength(RunContext& ctx, const std::string& path);

}  // namespace talven
