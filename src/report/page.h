// The week's page: one self-contained static HTML5 document made from the
// net's status and the run history. Inline CSS and inline SVG only, no
// script and no reference outside the document, so it reads the same from
// file://, behind any web server, in a mail client and offline.
//
// The first screen answers whether this week's segment is out, who has not
// sent and what is wrong where; below follow the segments table, the net's
// tree, this week's changes and the history.
//
// Every text that came from outside is escaped for HTML (in SVG text and
// attributes too) and shown in valid UTF-8: a text that is valid UTF-8
// already is kept, any other is read as CP437, the nodelists' own code
// page; control bytes are shown as their control pictures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "report/status.h"

namespace talven {

// At most this many finding lines are listed on the page in all (each
// segment's share first, see RenderPage); the rest are counted.
inline constexpr int kPageFindingLines = 400;
// At most this many lines of this week's changes are listed.
inline constexpr int kPageChangeLines = 300;
// The net's tree draws at most this many boxes below the coordinator's:
// for a net of more segments, those late or with errors first, the rest
// counted in the last box.
inline constexpr int kPageTreeBoxes = 48;
// The history table shows this many of the last runs; the chart shows
// every published edition of the history.
inline constexpr int kPageHistoryRuns = 14;

// `history` is TALVEN.HISTORY's lines in the file's order, oldest first.
std::string RenderPage(const NetStatus& status, const std::vector<HistoryEntry>& history);

// Writes the page to `path` whole or not at all (a temporary name beside it,
// then a rename). On failure the old page stays, the log says why, the run
// is marked as having failed a write of ours, and false is returned.
bool WritePage(RunContext& ctx, const std::string& path, const NetStatus& status,
               const std::vector<HistoryEntry>& history);

// Appends `text` escaped for HTML text and attribute values, in UTF-8 as
// described above; a text longer than `maxBytes` is cut and ends in "…".
void AppendHtmlText(std::string& out, std::string_view text, std::size_t maxBytes = 400);

}  // namespace talven
