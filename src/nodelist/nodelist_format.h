// Limits of the nodelist text format shared by every reader of nodelists.
#pragma once

#include <cstddef>

namespace talven {

// Nodelist lines are read into buffers of this size (511 characters and the
// terminator); a longer line arrives in pieces, each handled as a line.
inline constexpr std::size_t kNodelistLineCapacity = 512;

}  // namespace talven
