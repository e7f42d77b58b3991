// The common lines of two editions: a longest common subsequence of two
// sequences of line numbers (equal lines carry equal numbers), found by the
// O(ND) difference algorithm in linear space, bounded in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talven {

struct CommonLinesBounds {
  // Edits one search for a middle point may spend before it settles for the
  // point that got furthest: past it the result is still a common
  // subsequence, though perhaps not a longest one.
  std::size_t costLimit = 4096;
  // Steps the whole search may take; past it the search gives up.
  std::uint64_t budget = 0;
};

// Marks the elements of `a` to drop (`dropA`) and of `b` to add (`addB`),
// both resized to their sequences, so that what is left of the two is the
// same sequence: a longest common one while no middle-point search reaches
// the cost limit. False, with the marks unusable, when the budget ran out.
bool FindCommonLines(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::vector<char>& dropA,
                     std::vector<char>& addB, const CommonLinesBounds& bounds);

}  // namespace talven
