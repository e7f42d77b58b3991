#include "diff/edition_changes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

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

// One data line of an edition: its address, its text (without the line
// end) and where it stands.
struct KeyedLine {
  AddressKey key;
  std::string_view text;
  std::size_t at;
};

// The data lines of an edition sorted by address; of two lines of one
// address (a duplicate left in) the first stands for it.
std::vector<KeyedLine> LinesByAddress(const EditionLines& lines, int ownZone, int& nodes) {
  std::vector<KeyedLine> found;
  found.reserve(lines.size());
  int zone = ownZone, net = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {  // the header is no node
    std::string_view line = lines[i];
    if (!IsData(line)) continue;
    found.push_back({KeyOf(line, zone, net), WithoutLineEnd(line), i});
  }
  nodes = static_cast<int>(found.size());
  std::stable_sort(found.begin(), found.end(), [](const KeyedLine& a, const KeyedLine& b) { return a.key < b.key; });
  found.erase(
      std::unique(found.begin(), found.end(), [](const KeyedLine& a, const KeyedLine& b) { return a.key == b.key; }),
      found.end());
  return found;
}

}  // namespace

std::string LineAddress(std::string_view line, int& zone, int& net) { return TextOf(KeyOf(line, zone, net)); }

EditionChanges CompareEditions(const EditionLines* before, const EditionLines& after, int ownZone, std::size_t keep) {
  EditionChanges result;
  if (!before) {
    for (std::size_t i = 1; i < after.size(); ++i) result.nodes += IsData(after[i]) ? 1 : 0;
    return result;
  }
  int previousNodes = 0;
  const std::vector<KeyedLine> now = LinesByAddress(after, ownZone, result.nodes);
  const std::vector<KeyedLine> was = LinesByAddress(*before, ownZone, previousNodes);
  // One walk through both, in address order; what is listed is then put in
  // the order of the editions: added and changed nodes as this week's lists
  // them, then the removed ones as last week's did.
  struct Listed {
    int kind;  // 0 added or changed, 1 removed
    std::size_t at;
    LineChange change;
  };
  std::vector<Listed> listed;
  std::size_t added = 0, removed = 0, changed = 0;
  auto i = now.begin();
  auto j = was.begin();
  while (i != now.end() || j != was.end()) {
    if (j == was.end() || (i != now.end() && i->key < j->key)) {
      ++result.added;
      if (added++ < keep) listed.push_back({0, i->at, {TextOf(i->key), std::string(), std::string(i->text)}});
      ++i;
    } else if (i == now.end() || j->key < i->key) {
      ++result.removed;
      if (removed++ < keep) listed.push_back({1, j->at, {TextOf(j->key), std::string(j->text), std::string()}});
      ++j;
    } else {
      if (i->text != j->text) {
        ++result.changed;
        if (changed++ < keep)
          listed.push_back({0, i->at, {TextOf(i->key), std::string(j->text), std::string(i->text)}});
      }
      ++i;
      ++j;
    }
  }
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.kind != b.kind ? a.kind < b.kind : a.at < b.at; });
  for (Listed& l : listed) result.changes.push_back(std::move(l.change));
  return result;
}

}  // namespace talven
