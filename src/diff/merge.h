// Merging the own segment into a complete nodelist.
#pragma once

#include <string>
#include <string_view>

#include "core/run_context.h"

namespace talven {

// Copies the nodelist `nodelistPath` (NAME.nnn) into NAME.999 with the lines
// of this coordinator's zone, region, net, hub or node replaced by the
// current OUTFILE edition, and gives NAME.999 its header CRC.
// ControlSettings.Merge names NAME.999 afterwards. 0 when NAME.999 was
// written, 1 when nothing was merged.
int MergeSegmentIntoNodelist(RunContext& ctx, const std::string& nodelistPath);

// The merged nodelist's name: the three characters after the first '.' of
// the file name replaced by "999"; empty when the file name has no '.'.
std::string MergedNodelistPath(std::string_view nodelistPath);

// True when the line begins with `text` (letter case aside). When `text`
// ends in a number, the line's number must end there too: "Host,20" begins
// "Host,20,..." but not "Host,200,...".
bool BeginsWithEntry(std::string_view line, std::string_view text);

}  // namespace talven
