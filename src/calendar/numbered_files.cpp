#include "calendar/numbered_files.h"

#include <vector>

#include "base/text.h"

namespace talven {

namespace {

// The day number of an extension of exactly three digits, 0 for any other.
int EditionNumber(std::string_view extension) {
  if (extension.size() != 3) return 0;
  for (char c : extension)
    if (c < '0' || c > '9') return 0;
  int number = (extension[0] - '0') * 100 + (extension[1] - '0') * 10 + (extension[2] - '0');
  return number <= 366 ? number : 0;
}

// Appends the extension (from its '.') of the first match of `pattern`.
bool AppendFirstMatch(RunContext& ctx, std::string& name, const std::string& pattern) {
  for (const DirEntry& entry : ctx.platform.Search(pattern)) {
    std::size_t dot = entry.name.find('.');
    if (dot == std::string::npos) continue;
    name.append(entry.name, dot, std::string::npos);
    return true;
  }
  return false;
}

}  // namespace

void CutExtension(std::string& name) {
  std::size_t dot = ExtensionDot(name);
  if (dot != std::string::npos) name.resize(dot);
}

void FindNewestNumberedFile(RunContext& ctx, std::string& name) {
  CutExtension(name);
  int best = 0;
  DosStamp bestStamp;
  for (const DirEntry& entry : ctx.platform.Search(name + ".*")) {
    int number = EditionNumber(PathExtension(entry.name));
    if (number == 0) continue;
    bool newer = best == 0 || entry.stamp.date > bestStamp.date ||
                 (entry.stamp.date == bestStamp.date &&
                  (entry.stamp.time > bestStamp.time || (entry.stamp.time == bestStamp.time && number > best)));
    if (!newer) continue;
    best = number;
    bestStamp = entry.stamp;
  }
  name += Format(".%03d", best);
}

int FindDiffExtension(RunContext& ctx, std::string& name) {
  CutExtension(name);
  return AppendFirstMatch(ctx, name, name + ".D*") ? 0 : 1;
}

int FindArchivedExtension(RunContext& ctx, std::string& name) {
  CutExtension(name);
  for (const ArchiverSlot& slot : ctx.archivers) {
    // A slot without a letter names no archive.
    if (slot.ExtensionLetter == '\0') continue;
    if (AppendFirstMatch(ctx, name, name + "." + slot.ExtensionLetter + "*")) return 0;
  }
  return 1;
}

}  // namespace talven
