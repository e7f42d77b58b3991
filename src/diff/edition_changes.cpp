#include "diff/edition_changes.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "base/text.h"

namespace talven {

namespace {

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool IsData(std::string_view line) { return !line.empty() && line[0] != ';' && !WithoutLineEnd(line).empty(); }

// An address as one number (zone, net and node in 21 bits each), so that
// the editions' lines are matched without making a text of each address.
using AddressKey = std::uint64_t;

AddressKey KeyOf(std::string_view line, int& zone, int& net) {
  std::size_t comma = line.find(',');
  std::string_view keyword = line.substr(0, comma);
  int number = 0;
  for (std::size_t i = comma == std::string_view::npos ? line.size() : comma + 1;
       i < line.size() && line[i] >= '0' && line[i] <= '9' && number < 1000000; ++i)
    number = number * 10 + (line[i] - '0');
  int node = number;
  if (keyword.size() == 4 && EqualsNoCase(keyword, "Zone")) {
    zone = number;
    net = number;
    node = 0;
  } else if ((keyword.size() == 6 && EqualsNoCase(keyword, "Region")) ||
             (keyword.size() == 4 && EqualsNoCase(keyword, "Host"))) {
    net = number;
    node = 0;
  }
  constexpr AddressKey kMask = (AddressKey{1} << 21) - 1;
  return (static_cast<AddressKey>(zone) & kMask) << 42 | (static_cast<AddressKey>(net) & kMask) << 21 |
         (static_cast<AddressKey>(node) & kMask);
}

std::string TextOf(AddressKey key) {
  constexpr AddressKey kMask = (AddressKey{1} << 21) - 1;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%llu/%llu", static_cast<unsigned long long>(key >> 42 & kMask),
                static_cast<unsigned long long>(key >> 21 & kMask), static_cast<unsigned long long>(key & kMask));
  return text;
}

using ByAddress = std::unordered_map<AddressKey, std::string_view>;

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
    found.emplace(KeyOf(line, zone, net), WithoutLineEnd(line));
  }
  return found;
}

}  // namespace

std::string LineAddress(std::string_view line, int& zone, int& net) { return TextOf(KeyOf(line, zone, net)); }

EditionChanges CompareEditions(const EditionLines* before, const EditionLines& after, int ownZone,
                               std::size_t keep) {
  EditionChanges result;
  if (!before) {
    for (std::size_t i = 1; i < after.size(); ++i) result.nodes += IsData(after[i]) ? 1 : 0;
    return result;
  }
  ByAddress now = LinesByAddress(after, ownZone, result.nodes);
  int previousNodes = 0;
  ByAddress was = LinesByAddress(*before, ownZone, previousNodes);
  // Listed in the order of the editions: added and changed nodes as this
  // week's lists them, then the removed ones as last week's did.
  std::size_t added = 0, removed = 0, changed = 0;
  int zone = ownZone, net = 0;
  for (std::size_t i = 1; i < after.size(); ++i) {
    if (!IsData(after[i])) continue;
    AddressKey key = KeyOf(after[i], zone, net);
    auto mine = now.find(key);
    if (mine == now.end() || mine->second.data() != after[i].data()) continue;  // a second line of the address
    auto it = was.find(key);
    if (it == was.end()) {
      ++result.added;
      if (added++ < keep) result.changes.push_back({TextOf(key), std::string(), std::string(mine->second)});
    } else if (it->second != mine->second) {
      ++result.changed;
      if (changed++ < keep)
        result.changes.push_back({TextOf(key), std::string(it->second), std::string(mine->second)});
    }
  }
  zone = ownZone;
  net = 0;
  for (std::size_t i = 1; i < before->size(); ++i) {
    if (!IsData((*before)[i])) continue;
    AddressKey key = KeyOf((*before)[i], zone, net);
    auto mine = was.find(key);
    if (mine == was.end() || mine->second.data() != (*before)[i].data() || now.count(key)) continue;
    ++result.removed;
    if (removed++ < keep) result.changes.push_back({TextOf(key), std::string(mine->second), std::string()});
  }
  return result;
}

}  // namespace talven
