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

}  // namespace talven
