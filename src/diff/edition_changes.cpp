#include "diff/edition_changes.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "base/text.h"

namespace talven {

namespace {

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool IsData(std::string_view line) { return !line.empty() && line[0] != ';' && !WithoutLineEnd(line).empty(); }

using ByAddress = std::unordered_map<std::string, std::string_view>;

// The data lines of an edition by address; a second line of one address
// (a duplicate left in) keeps the first.
ByAddress LinesByAddress(const EditionLines& lines, int ownZone, int& nodes) {
  ByAddress found;
  found.reserve(lines.size());
  int zone = ownZone, net = 0;
  nodes = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {  // the header is no node
    std::string_view line = lines[i];
    if (!IsData(line)) continue;
    ++nodes;
    found.emplace(LineAddress(line, zone, net), WithoutLineEnd(line));
  }
  return found;
}

}  // namespace

std::string LineAddress(std::string_view line, int& zone, int& net) {
  std::size_t comma = line.find(',');
  std::string_view keyword = line.substr(0, comma);
  int number = 0;
  for (std::size_t i = comma == std::string_view::npos ? line.size() : comma + 1;
       i < line.size() && line[i] >= '0' && line[i] <= '9' && number < 1000000; ++i)
    number = number * 10 + (line[i] - '0');
  int node = number;
  if (EqualsNoCase(keyword, "Zone")) {
    zone = number;
    net = number;
    node = 0;
  } else if (EqualsNoCase(keyword, "Region") || EqualsNoCase(keyword, "Host")) {
    net = number;
    node = 0;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%d:%d/%d", zone, net, node);
  return text;
}

EditionChanges CompareEditions(const EditionLines* before, const EditionLines& after, int ownZone,
                               std::size_t keep) {
  EditionChanges result;
  ByAddress now = LinesByAddress(after, ownZone, result.nodes);
  if (!before) return result;
  int previousNodes = 0;
  ByAddress was = LinesByAddress(*before, ownZone, previousNodes);
  // Listed in the order of the editions: added and changed nodes as this
  // week's lists them, then the removed ones as last week's did.
  std::size_t added = 0, removed = 0, changed = 0;
  int zone = ownZone, net = 0;
  for (std::size_t i = 1; i < after.size(); ++i) {
    if (!IsData(after[i])) continue;
    std::string address = LineAddress(after[i], zone, net);
    auto mine = now.find(address);
    if (mine == now.end() || mine->second.data() != after[i].data()) continue;  // a second line of the address
    auto it = was.find(address);
    if (it == was.end()) {
      ++result.added;
      if (added++ < keep) result.changes.push_back({address, std::string(), std::string(mine->second)});
    } else if (it->second != mine->second) {
      ++result.changed;
      if (changed++ < keep)
        result.changes.push_back({address, std::string(it->second), std::string(mine->second)});
    }
  }
  zone = ownZone;
  net = 0;
  for (std::size_t i = 1; i < before->size(); ++i) {
    if (!IsData((*before)[i])) continue;
    std::string address = LineAddress((*before)[i], zone, net);
    auto mine = was.find(address);
    if (mine == was.end() || mine->second.data() != (*before)[i].data() || now.count(address)) continue;
    ++result.removed;
    if (removed++ < keep) result.changes.push_back({address, std::string(mine->second), std::string()});
  }
  return result;
}

}  // namespace talven
