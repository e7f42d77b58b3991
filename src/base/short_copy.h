// Moving short texts without a library call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace talven {

// Moves n bytes, which may overlap. The short texts (most flags and fields
// are a handful of characters) are moved by loading every byte before
// storing any, from both ends, without a call. An empty text may carry a
// null pointer and is not touched.
[[gnu::always_inline]] inline void MoveShort(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memmove(to, from, n);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

}  // namespace talven
