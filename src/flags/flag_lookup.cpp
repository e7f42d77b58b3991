// Loading QUICK.LST, the indexes over its lists, and the start-up refresh
// that recompiles it when FLAGS.CTL changed.
#include "flags/flag_lookup.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/hash.h"
#include "base/text.h"
#include "core/log.h"
#include "nodelist/nodelist_format.h"

namespace talven {

namespace {

constexpr std::size_t kSpellingLimit = 49;  // a spelling taken from the known flags
constexpr std::size_t kRuleTextLimit = 79;  // implied text or replacement taken from a rule

// The text of a rule after its ",flag,<": up to the next '>' and at most 79
// characters; a replacement also stops at a line end so that it can never
// break the nodelist line it is written into.
std::string_view RuleValue(std::string_view rest, bool stopAtLineEnd) {
  std::size_t end = stopAtLineEnd ? rest.find_first_of(">\r\n") : rest.find('>');
  if (end == std::string_view::npos) end = rest.size();
  return rest.substr(0, std::min(end, kRuleTextLimit));
}

// Calls visit(pieceStart, pieceEnd) for every piece of `text` that lies
// between two commas; an occurrence of ",x," with x free of commas is
// exactly such a piece.
template <typename Visit>
void ForEachEnclosedPiece(const std::string& text, Visit visit) {
  std::size_t comma = text.find(',');
  while (comma != std::string::npos) {
    std::size_t next = text.find(',', comma + 1);
    if (next == std::string::npos) break;
    visit(comma + 1, next);
    comma = next;
  }
}

// Flags are short: a loop finds a comma sooner than a call would.
bool HasComma(std::string_view text) {
  for (char c : text)
    if (c == ',') return true;
  return false;
}

// An entry's own name, hash and folded form, worked out once: a flag found
// by a look-up needs nothing more to enter the line's set of flags.
void Name(FlagInfo& info, std::string_view flag) {
  info.name = flag;
  info.hash = FlagKeyHash(flag);
  if (flag.size() <= 8) info.folded = FoldFlagKey(flag);
}

// The flags of a comma list; runs of separators (commas and line ends)
// count as one, as in a flags field.
std::vector<ImpliedFlag> SplitFlags(std::string_view text) {
  std::vector<ImpliedFlag> flags;
  auto separator = IsFieldSeparator;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && separator(text[at])) ++at;
    if (at >= text.size()) break;
    std::size_t start = at;
    while (at < text.size() && !separator(text[at])) ++at;
    std::string_view flag = text.substr(start, at - start);
    flags.push_back(ImpliedFlag{flag, flag.size() <= 8 ? FoldFlagKey(flag) : 0});
  }
  return flags;
}

}  // namespace

template <typename Value>
Value& FlagLookup::Index<Value>::Insert(std::string_view key, bool& inserted) {
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  std::uint64_t hash = FlagKeyHash(key);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.used) {
      slot.used = true;
      slot.hash = hash;
      slot.key = key;
      ++count_;
      inserted = true;
      return slot.value;
    }
    if (slot.hash == hash && slot.key == key) {
      inserted = false;
      return slot.value;
    }
  }
}

template <typename Value>
void FlagLookup::Index<Value>::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  std::size_t mask = mask_;
  for (Slot& slot : old) {
    if (!slot.used) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

FlagLookup::FlagLookup(std::string known, std::string redundancy, std::string replacements)
    : known_(std::move(known)), redundancy_(std::move(redundancy)), replacements_(std::move(replacements)) {
  upper_ = ToUpper(known_);
  std::string_view knownView(known_);
  std::string_view upperView(upper_);
  ForEachEnclosedPiece(known_, [&](std::size_t from, std::size_t to) {
    bool inserted;
    std::string_view flag = knownView.substr(from, to - from);
    FlagInfo& info = index_.Insert(flag, inserted);
    info.known = true;
    if (inserted) Name(info, flag);
    // The first place wins, as a search from the front finds it.
    std::string_view& spelling = upperIndex_.Insert(upperView.substr(from, to - from), inserted);
    if (inserted) spelling = knownView.substr(from, std::min(to - from, kSpellingLimit));
  });
  IndexRules(redundancy_, false);
  IndexRules(replacements_, true);
}

void FlagLookup::IndexRules(const std::string& text, bool replacements) {
  std::string_view view(text);
  ForEachEnclosedPiece(text, [&](std::size_t from, std::size_t to) {
    if (to + 1 >= text.size() || text[to + 1] != '<') return;
    bool inserted;
    std::string_view flag = view.substr(from, to - from);
    FlagInfo& info = index_.Insert(flag, inserted);
    if (inserted) Name(info, flag);
    bool& present = replacements ? info.replacement : info.redundancy;
    if (present) return;  // the first rule for a flag is the one found
    present = true;
    (replacements ? info.replacementText : info.implied) = RuleValue(view.substr(to + 2), replacements);
    if (!replacements) {
      info.impliedFlags = SplitFlags(info.implied);
    }
  });
}

bool FlagLookup::FindRule(const std::string& text, bool replacements, std::string_view flag,
                          std::string_view& value) const {
  if (!HasComma(flag)) {
    const FlagInfo* info = Find(flag);
    if (!info || !(replacements ? info->replacement : info->redundancy)) return false;
    value = replacements ? info->replacementText : info->implied;
    return true;
  }
  // A text with commas (a replacement naming several flags) can match across
  // entries; only a plain search answers that.
  std::string pattern = Concat({",", flag, ",<"});
  std::size_t at = text.find(pattern);
  if (at == std::string::npos) return false;
  value = RuleValue(std::string_view(text).substr(at + pattern.size()), replacements);
  return true;
}

bool FlagLookup::IsKnown(std::string_view flag) const {
  if (!HasComma(flag)) {
    const FlagInfo* info = Find(flag);
    return info && info->known;
  }
  return known_.find(Concat({",", flag, ","})) != std::string::npos;
}

bool FlagLookup::FindOtherCase(std::string_view flag, std::string_view& spelling) const {
  if (flag.size() > 128) return FindOtherCaseOfLong(flag, spelling);
  std::array<char, 128> buffer;
  bool comma = false;
  for (std::size_t i = 0; i < flag.size(); ++i) {
    buffer[i] = ToUpperAscii(flag[i]);
    comma = comma || flag[i] == ',';
  }
  std::string_view key(buffer.data(), flag.size());
  if (!comma) {
    const std::string_view* found = upperIndex_.Find(key);
    if (!found) return false;
    spelling = *found;
    return true;
  }
  return SearchOtherCase(key, spelling);
}

bool FlagLookup::FindOtherCaseOfLong(std::string_view flag, std::string_view& spelling) const {
  std::string key = ToUpper(flag);
  if (!HasComma(key)) {
    const std::string_view* found = upperIndex_.Find(key);
    if (!found) return false;
    spelling = *found;
    return true;
  }
  return SearchOtherCase(key, spelling);
}

// The plain search for an upper-case text that holds commas.
bool FlagLookup::SearchOtherCase(std::string_view key, std::string_view& spelling) const {
  std::size_t at = upper_.find(Concat({",", key, ","}));
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(known_).substr(at + 1);
  spelling = rest.substr(0, std::min(rest.find(','), kSpellingLimit));
  return true;
}

bool FlagLookup::HasRedundancyRule(std::string_view flag) const {
  std::string_view unused;
  return FindRule(redundancy_, false, flag, unused);
}

bool FlagLookup::FindRedundancyRule(std::string_view flag, std::string_view& implied) const {
  return FindRule(redundancy_, false, flag, implied);
}

bool FlagLookup::FindReplacement(std::string_view flag, std::string_view& replacement) const {
  return FindRule(replacements_, true, flag, replacement);
}

bool ReadQuickList(RunContext& ctx, std::string& known, std::string& redundancy, std::string& replacements) {
  auto file = ctx.platform.Open(kQuickListFile, OpenMode::kRead, FileForm::kBinary);
  if (!file) return false;
  std::string bytes(kFlagFileSize, '\0');
  std::size_t got = file->Read(bytes.data(), bytes.size());
  file->Close();
  if (got < kFlagFileSize) return false;
  std::string* texts[3] = {&known, &redundancy, &replacements};
  for (int i = 0; i < 3; ++i) {
    std::string_view block = std::string_view(bytes).substr(i * kFlagBlockSize, kFlagListLimit);
    std::size_t end = block.find('\0');
    if (end == std::string_view::npos || end == 0 || block[0] != ',') return false;
    texts[i]->assign(block.substr(0, end));
  }
  return true;
}

std::unique_ptr<FlagLookup> LoadFlagLookup(RunContext& ctx) {
  std::string known, redundancy, replacements;
  if (!ReadQuickList(ctx, known, redundancy, replacements)) {
    LogMessage(ctx, "Flag lookup file QUICK.LST missing or damaged, flags not checked.", 1, Stamp::kYes);
    return nullptr;
  }
  return std::make_unique<FlagLookup>(std::move(known), std::move(redundancy), std::move(replacements));
}

void FreeFlagLookup(std::unique_ptr<FlagLookup>& lookup) { lookup.reset(); }

namespace {

// The stamp of a file that opens for reading; false when it does not.
bool ReadStamp(RunContext& ctx, const char* path, DosStamp& stamp) {
  auto file = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!file) return false;
  file->Close();
  return ctx.platform.GetStamp(path, stamp);
}

}  // namespace

bool IsFlagCompileNeeded(RunContext& ctx) {
  DosStamp control{1, 1};
  if (!ReadStamp(ctx, kFlagControlFile, control)) {
    control = DosStamp{1, 1};
    LogMessage(ctx, "Unable to read FLAGS.CTL date", 2, Stamp::kYes);
  } else {
    LogMessage(ctx, "Checking for update of FLAGS lists.", 5, Stamp::kYes);
  }
  DosStamp quick{0, 0};
  if (!ReadStamp(ctx, kQuickListFile, quick)) {
    quick = DosStamp{0, 0};
    LogMessage(ctx, "Unable to read QUICK.LST date", 2, Stamp::kYes);
  }
  if (control.date == quick.date && control.time == quick.time) {
    LogMessage(ctx, "Compile of flags.ctl is not required (same dates).", 5, Stamp::kYes);
    return false;
  }
  LogMessage(ctx, "Compile of flags.ctl is required.", 5, Stamp::kYes);
  return true;
}

void StampQuickList(RunContext& ctx) {
  DosStamp stamp;
  if (!ReadStamp(ctx, kFlagControlFile, stamp)) {
    LogMessage(ctx, {"Unable to get file time stamp ", kFlagControlFile}, 2, Stamp::kYes);
    return;
  }
  auto quick = ctx.platform.Open(kQuickListFile, OpenMode::kUpdate, FileForm::kBinary);
  if (!quick) {
    LogMessage(ctx, {"Unable to set file time stamp ", kQuickListFile}, 2, Stamp::kYes);
    return;
  }
  quick->Close();
  LogMessage(ctx, {"Reset file time stamp ", kQuickListFile}, 5, Stamp::kYes);
  if (!ctx.platform.SetStamp(kQuickListFile, stamp))
    LogMessage(ctx, {"Unable to set file time stamp ", kQuickListFile}, 2, Stamp::kYes);
}

void RefreshFlagLookup(RunContext& ctx) {
  // A damaged QUICK.LST counts as missing: its stamp may still match.
  std::string known, redundancy, replacements;
  bool usable = ReadQuickList(ctx, known, redundancy, replacements);
  if (usable && !IsFlagCompileNeeded(ctx)) return;
  LogMessage(ctx, "Compiling Flag lookup file from FLAGS.CTL.", 0, Stamp::kYes);
  CompileFlagList(ctx, kFlagControlFile);
  LogMessage(ctx, "Compile completed.", 0, Stamp::kYes);
  StampQuickList(ctx);
}

}  // namespace talven
