// A fast hash of a short byte string, for the in-memory indexes (flag
// lookups, the lines of a nodelist edition). It decides only where a key is
// stored; equality is always checked on the bytes themselves.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace talven {

inline std::uint64_t HashBytes(std::string_view text) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0x94D049BB133111EBull;
    h ^= h >> 31;
  }
  if (n > 0) {
    // The tail read as overlapping pieces: with its length (mixed in
    // above) they fix every byte of it, and no call to memcpy is made.
    std::uint64_t word;
    if (n >= 4) {
      std::uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      word = lo | static_cast<std::uint64_t>(hi) << 32;
    } else {
      word = static_cast<unsigned char>(p[0]) | static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
             static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    h = (h ^ word) * 0x94D049BB133111EBull;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// Byte equality of two short strings without a call to memcmp: the keys
// compared here are mostly a handful of characters, which the call costs
// more than comparing them does.
inline bool SameBytes(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      if (std::memcmp(p + i, q + i, 8) != 0) return false;
    return std::memcmp(p + n - 8, q + n - 8, 8) == 0;  // the tail, overlapping
  }
  if (n >= 4) return std::memcmp(p, q, 4) == 0 && std::memcmp(p + n - 4, q + n - 4, 4) == 0;
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

}  // namespace talven
