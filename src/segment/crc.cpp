/*
 * Computes, stores and checks the 16-bit CRC kept as five digits at the end of a nodelist file's
 * first line. The sum covers what follows that line, so writing the digits does not change it. The
 * first line is measured in text mode, and that length tells ComputeNodelistCrc where to start in
 * the binary file. WriteHeaderCrc puts a result in place; CheckHeaderCrc reads it back and
 * compares it with a fresh sum.
 */
#include "segment/crc.h"

#include <array>
#include <memory>

#include "base/text.h"
#include "run/run_stop.h"

namespace talven {

namespace {

// Entry i is the register after byte i has been shifted through its eight bits. For i = 1, seven
// shifts turn 0x0100 into 0x8000, and the eighth drops the top bit and leaves 0x1021.
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[static_cast<std::size_t>(i)] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeTable();

constexpr std::size_t kHeaderCapacity = 255;  // 254 characters and the terminator

}  // namespace

// Takes the CRC so far, so a file can be fed in blocks of any size with the same result as in one
// piece.
std::uint16_t UpdateNodelistCrc(std::uint16_t crc, std::string_view data) {
  for (unsigned char byte : data) {
    // 26 is Ctrl-Z, the DOS end-of-file mark; a file gives the same CRC with or without it.
    if (byte == 26) continue;
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
  }
  return crc;
}

std::uint16_t ComputeNodelistCrc(RunContext& ctx, const std::string& path, int headerLength) {
  std::unique_ptr<File> in = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!in) {
    ctx.platform.Console(Format("\n%s", "Can't open file"));
    throw RunStop{1};
  }
  // The length counts the line feed but not the CR that text mode drops, hence the 1: a length of
  // 41 means the data starts at byte 42.
  in->Seek(static_cast<std::uint16_t>(headerLength + 1), Whence::kSet);
  std::uint16_t crc = 0;
  char buffer[1 << 16];
  for (;;) {
    std::size_t n = in->Read(buffer, sizeof buffer);
    if (n == 0) break;
    crc = UpdateNodelistCrc(crc, std::string_view(buffer, n));
  }
  in->Close();
  return crc;
}

int HeaderLength(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> in = ctx.platform.Open(path, OpenMode::kRead, FileForm::kText);
  if (!in) return -1;
  std::string line;
  in->ReadLine(line, kHeaderCapacity);
  in->Close();
  return static_cast<int>(line.size());
}

bool WriteHeaderCrc(RunContext& ctx, std::uint16_t crc, const std::string& path) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kUpdate, FileForm::kText);
  if (!f) return false;
  std::string line;
  f->ReadLine(line, kHeaderCapacity);
  int n = static_cast<int>(line.size());
  bool ok = true;
  if (n >= 6) {
    // With n = 41 the digits go to offsets 35 to 39, just before the line feed at 40.
    f->Seek(n - 6, Whence::kSet);
    ok = f->Write(Format("%05hu", crc));
  }
  ctx.platform.Console(Format("CRC : %05u\n", static_cast<unsigned>(crc)));
  // Close comes first in the test so that it runs even after a failed write.
  return f->Close() && ok;
}

// Returns 0 for a match or a disabled check, 1 for a mismatch and 2 for a file that cannot be
// opened, in which case `message` is left as it was.
int CheckHeaderCrc(RunContext& ctx, const std::string& path, std::string& message) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kRead, FileForm::kText);
  if (!f) return 2;
  std::string line;
  f->ReadLine(line, kHeaderCapacity);
  int n = static_cast<int>(line.size());
  std::uint16_t stored = 0;
  if (n >= 6) {
    // The five characters before the line feed (text mode drops the CR).
    std::string digits = line.substr(static_cast<std::size_t>(n - 6), 5);
    stored = static_cast<std::uint16_t>(ParseLeadingNumber(digits) & 0xFFFF);
  }
  f->Close();
  std::uint16_t computed = 0;
  try {
    computed = ComputeNodelistCrc(ctx, path, n);
  } catch (const RunStop&) {
    return 2;  // opened a moment ago, it cannot be opened again
  }
  // A first line under six characters also leaves `stored` at 0 and so counts as disabled.
  if (stored == 0) {
    message = "CRC Disabled!";
    return 0;
  }
  if (stored != computed) {
    message = Format("CRC Fail File: %05hu Actual: %05hu", stored, computed);
    return 1;
  }
  message = Format("CRC Check File: %05hu Actual: %05hu", stored, computed);
  return 0;
}

}  // namespace talven
