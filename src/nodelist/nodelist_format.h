// Limits and rules of the nodelist text format shared by every reader of
// nodelists.
#pragma once

#include <cstddef>

namespace talven {

// Nodelist lines are read into buffers of this size (511 characters and the
// terminator); a longer line arrives in pieces, each handled as a line.
inline constexpr std::size_t kNodelistLineCapacity = 512;

// The fields of a data line, and the flags within its flags field, are
// separated by commas and line ends; a run of separators counts as one, so
// an empty field is no field. Every splitter of lines and flags asks this.
inline constexpr bool IsFieldSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

}  // namespace talven
