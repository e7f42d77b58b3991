// What changed between two editions of a nodelist segment, node by node:
// the nodes added, removed, and changed (the same address with another
// line), each with its lines before and after.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_record.h"
#include "diff/edition_lines.h"

namespace talven {

// The address every data line of an edition stands for, "zone:net/node",
// from the Zone, Region and Host lines before it (`ownZone` until a Zone
// line says otherwise). Comment lines have none.
std::string LineAddress(std::string_view line, int& zone, int& net);

// The node count of `after` (data lines, not commented out) and its
// changes against `before` (null: none known). At most `keep` lines of
// each kind are listed; the counts are whole. Line ends are not part of
// the lines listed.
struct EditionChanges {
  int nodes = 0;
  int added = 0, removed = 0, changed = 0;
  std::vector<LineChange> changes;
};
EditionChanges CompareEditions(const EditionLines* before, const EditionLines& after, int ownZone, std::size_t keep);

}  // namespace talven
