#include "nodelist/crc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/dos_text.h"
#include "base/text.h"

namespace talven {

namespace {

// Tables for eight bytes at a time: table k gives the CRC of a byte
// followed by k zero bytes, so that the bytes of an 8-byte block can be
// looked up independently and combined.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (int i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    tables[0][static_cast<std::size_t>(i)] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      std::uint16_t previous = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeTables();

constexpr std::size_t kHeaderCapacity = 255;  // 254 characters and the terminator

// The CRC continued over bytes that hold no 0x1A.
std::uint16_t UpdateSpan(std::uint16_t crc, const unsigned char* p, std::size_t n) {
  const auto& t = kCrcTables;
  for (; n >= 8; n -= 8, p += 8) {
    crc = static_cast<std::uint16_t>(t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFF) ^ p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                     t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
  return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TALVEN_CRC_FOLDING 1

// x^k modulo the CRC polynomial x^16 + x^12 + x^5 + 1.
constexpr std::uint64_t PowerOfXMod(int k) {
  std::uint32_t r = 1;
  for (int i = 0; i < k; ++i) {
    r <<= 1;
    if (r & 0x10000u) r ^= 0x11021u;
  }
  return r;
}

// Long spans are folded sixteen bytes at a time with carry-less
// multiplication. The bytes, read most significant first, are a polynomial
// over GF(2); a 128-bit value V congruent (modulo the polynomial) to the
// bytes taken so far is carried along. With the next block B the bytes so
// far become V * x^128 + B, and with V = H * x^64 + L that is congruent to
// H * (x^192 mod P) + L * (x^128 mod P) + B, which fits in 128 bits again.
// At the end the CRC of V's sixteen bytes followed by the rest of the span
// is the CRC of the whole span. The CRC carried in enters as an xor into the
// first two bytes, which is what a non-reflected CRC with that start does.
constexpr std::size_t kFoldMinimum = 64;

// Sixteen bytes as a 128-bit number, the first byte most significant.
__attribute__((target("ssse3"))) inline __m128i LoadReversed(const unsigned char* at, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

__attribute__((target("pclmul,ssse3"))) std::uint16_t FoldSpan(std::uint16_t crc, const unsigned char* p,
                                                               std::size_t n) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i constants =
      _mm_set_epi64x(static_cast<long long>(PowerOfXMod(192)), static_cast<long long>(PowerOfXMod(128)));
  __m128i v =
      _mm_xor_si128(LoadReversed(p, reverse), _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0));
  p += 16;
  n -= 16;
  for (; n >= 16; n -= 16, p += 16) {
    __m128i high = _mm_clmulepi64_si128(v, constants, 0x11);
    __m128i low = _mm_clmulepi64_si128(v, constants, 0x00);
    v = _mm_xor_si128(_mm_xor_si128(high, low), LoadReversed(p, reverse));
  }
  alignas(16) unsigned char folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(v, reverse));
  return UpdateSpan(UpdateSpan(0, folded, sizeof folded), p, n);
}

bool CanFold() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3"); }
#endif

// The CRC continued over bytes that hold no 0x1A, by whichever way the
// machine does fastest; every way gives the same value.
std::uint16_t UpdatePlain(std::uint16_t crc, const unsigned char* p, std::size_t n) {
#ifdef TALVEN_CRC_FOLDING
  if (n >= kFoldMinimum && CanFold()) return FoldSpan(crc, p, n);
#endif
  return UpdateSpan(crc, p, n);
}

}  // namespace

std::uint16_t UpdateNodelistCrc(std::uint16_t crc, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  while (n > 0) {
    const void* mark = std::memchr(p, 26, n);
    std::size_t span = mark ? static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - p) : n;
    crc = UpdatePlain(crc, p, span);
    if (!mark) break;
    p += span + 1;  // the mark itself is skipped
    n -= span + 1;
  }
  return crc;
}

std::optional<std::uint16_t> ComputeNodelistCrc(RunContext& ctx, const std::string& path, int headerLength) {
  std::unique_ptr<File> in = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!in) {
    ctx.platform.Console(Format("\n%s", "Can't open file"));
    return std::nullopt;
  }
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
    f->Seek(n - 6, Whence::kSet);
    ok = f->Write(Format("%05hu", crc));
  }
  ctx.platform.Console(Format("CRC : %05u\n", static_cast<unsigned>(crc)));
  return f->Close() && ok;
}

namespace {

// The CRC stored in a header line read as text: the five characters before
// its line feed (text reading drops the CR), 0 when it is too short.
std::uint16_t StoredCrc(const std::string& line) {
  int n = static_cast<int>(line.size());
  if (n < 6) return 0;
  std::string digits = line.substr(static_cast<std::size_t>(n - 6), 5);
  return static_cast<std::uint16_t>(ParseLeadingNumber(digits) & 0xFFFF);
}

CrcCheck JudgeCrc(std::uint16_t stored, std::uint16_t computed) {
  if (stored == 0) return {CrcCheck::Outcome::kMatch, "CRC Disabled!"};
  if (stored != computed)
    return {CrcCheck::Outcome::kMismatch, Format("CRC Fail File: %05hu Actual: %05hu", stored, computed)};
  return {CrcCheck::Outcome::kMatch, Format("CRC Check File: %05hu Actual: %05hu", stored, computed)};
}

}  // namespace

CrcCheck CheckHeaderCrc(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kRead, FileForm::kText);
  if (!f) return {};
  std::string line;
  f->ReadLine(line, kHeaderCapacity);
  f->Close();
  // Opened a moment ago, it may still not open again.
  std::optional<std::uint16_t> computed = ComputeNodelistCrc(ctx, path, static_cast<int>(line.size()));
  if (!computed) return {};
  return JudgeCrc(StoredCrc(line), *computed);
}

CrcCheck CheckHeaderCrcOfContents(std::string_view contents) {
  HeaderCrcCheck check;
  check.Feed(contents);
  return check.Finish();
}

namespace {

// Raw bytes that always hold the whole header line as text reading takes
// it (at most 254 characters, of which only the line feed may take two
// bytes), or the whole file.
constexpr std::size_t kHeaderBytes = 512;

}  // namespace

void HeaderCrcCheck::Feed(std::string_view bytes) {
  if (!started_) {
    std::size_t take = std::min(bytes.size(), kHeaderBytes - prefix_.size());
    prefix_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (prefix_.size() < kHeaderBytes) return;
    Start();
  }
  // The part of these bytes at or after the CRC's first offset.
  std::size_t skip = seen_ < from_ ? std::min(from_ - seen_, bytes.size()) : 0;
  crc_ = UpdateNodelistCrc(crc_, bytes.substr(skip));
  seen_ += bytes.size();
}

void HeaderCrcCheck::Start() {
  // The header line as text reading gives it.
  std::string_view text(prefix_);
  DosLine header = NextDosLine(text.substr(0, DosTextLength(text)), kHeaderCapacity - 1, true);
  std::string line = prefix_.substr(0, header.length);
  if (header.crlf) line.back() = '\n';
  stored_ = StoredCrc(line);
  // The CRC covers everything from the header's length (counted as text)
  // plus one, the offset taken as 16 bits as the file check seeks it.
  from_ = static_cast<std::uint16_t>(line.size() + 1);
  started_ = true;
  seen_ = 0;
  std::string prefix;
  prefix.swap(prefix_);
  Feed(prefix);
}

CrcCheck HeaderCrcCheck::Finish() {
  if (!started_) Start();
  return JudgeCrc(stored_, crc_);
}

}  // namespace talven
