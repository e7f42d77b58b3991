// The flag check of one nodelist line: every flag of the field is normalised,
// looked up in the compiled lists, and entered in the line's flag set; the
// set then gives the corrected field, ordinary flags first, user flags last.
#include "flags/flag_check.h"

#include <cstring>
#include <initializer_list>

#include "base/hash.h"
#include "base/text.h"
#include "nodelist/nodelist_format.h"

namespace talven {

namespace {

// `lead` and `text` put together in `room`, cut to `capacity`.
std::string_view Joined(char* room, std::size_t capacity, std::string_view lead, std::string_view text) {
  std::size_t first = lead.size() < capacity ? lead.size() : capacity;
  if (first != 0) std::memmove(room, lead.data(), first);
  std::size_t rest = text.size() < capacity - first ? text.size() : capacity - first;
  if (rest != 0) std::memmove(room + first, text.data(), rest);
  return std::string_view(room, first + rest);
}

char First(std::string_view text) { return text.empty() ? '\0' : text[0]; }

// Flags are short: a loop finds a comma sooner than a call would.
std::size_t FindComma(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == ',') return i;
  return std::string_view::npos;
}

using talven::IsFieldSeparator;  // nodelist/nodelist_format.h

// The next token of a text; runs of separators count as one.
bool NextFieldToken(std::string_view field, std::size_t& at, std::string_view& token) {
  while (at < field.size() && IsFieldSeparator(field[at])) ++at;
  if (at >= field.size()) return false;
  std::size_t start = at;
  while (at < field.size() && !IsFieldSeparator(field[at])) ++at;
  token = field.substr(start, at - start);
  return true;
}

// The tokens of a flags field, from front to back: runs of separators
// count as one, and a NUL ends the field. The one scan of a token also
// finds its first colon.
class FieldTokens {
 public:
  explicit FieldTokens(std::string_view field) : field_(field) {}

  // `colon`: where the token's first colon is, npos when it has none.
  bool Next(std::string_view& token, std::size_t& colon) {
    while (at_ < field_.size() && IsFieldSeparator(field_[at_])) ++at_;
    if (at_ >= field_.size() || field_[at_] == '\0') {
      field_ = field_.substr(0, at_);  // a NUL ends the field here
      return false;
    }
    std::size_t start = at_;
    colon = std::string_view::npos;
    for (; at_ < field_.size(); ++at_) {
      char c = field_[at_];
      if (IsFieldSeparator(c) || c == '\0') break;
      if (c == ':' && colon == std::string_view::npos) colon = at_ - start;
    }
    token = field_.substr(start, at_ - start);
    return true;
  }

 private:
  std::string_view field_;
  std::size_t at_ = 0;
};

// The text a token is looked up by: led by U when it follows a lone U or
// comes after the user flags began, at most kWorkingFlagLimit characters.
std::string_view WorkingFlag(bool lead, std::string_view token, char* room) {
  if (!lead) return token.substr(0, kWorkingFlagLimit);
  return Joined(room, kWorkingFlagLimit, "U", token);
}

bool IsHourLetter(char c) { return (c >= 'a' && c <= 'x') || (c >= 'A' && c <= 'X'); }

// Begins with UPN in any letter case.
bool IsUpnFlag(std::string_view v) {
  return v.size() >= 3 && (v[0] == 'U' || v[0] == 'u') && (v[1] == 'P' || v[1] == 'p') && (v[2] == 'N' || v[2] == 'n');
}

// The families below (and the entries they make) all begin with one of
// these characters; flags that begin otherwise skip every family test.
constexpr std::array<bool, 256> kFamilyLeads = [] {
  std::array<bool, 256> leads{};
  for (unsigned char c : {'I', '#', 'T', 'G', 'U', 'u'}) leads[c] = true;
  return leads;
}();
bool MayBeFamily(char c) { return kFamilyLeads[static_cast<unsigned char>(c)]; }

// Every piece of a string of mail hours (#02#09) is a known flag.
bool AreKnownHours(std::string_view v, const FlagLookup& lookup) {
  for (std::size_t i = v.find('#'); i != std::string_view::npos; i = v.find('#', i + 1))
    if (!lookup.IsKnown(v.substr(i, 3))) return false;
  return true;
}

// Replaces a flag of one of the classes that FLAGS.CTL names as a family
// (IBN:port, #nn#nn, Txy, Gxxx, UPNxxx) by the class; `upn` (4 characters)
// holds the UPN class. True when it did.
[[gnu::always_inline]] inline bool NormaliseWorkingFlag(std::string_view& v, const FlagLookup& lookup, char* upn) {
  if (v.empty()) return false;
  if (v[0] == 'I' && v.size() >= 4 && v[3] == ':') {
    v = v.substr(0, 3);
    return true;
  }
  if (v[0] == '#') {
    if (v.size() == 3) return false;
    if (v.size() > 1 && v[1] == '?') {
      v = "#";
      return true;
    }
    if (!AreKnownHours(v, lookup)) return false;
    v = "#?";
    return true;
  }
  if (v[0] == 'T' && v.size() == 3) {
    if (v[1] == '*') {
      v = "T";
      return true;
    }
    if (IsHourLetter(v[1]) && IsHourLetter(v[2])) {
      v = "Tyz";
      return true;
    }
    return false;
  }
  if (v[0] == 'G') {
    v = (v.size() > 1 && v[1] == '*') ? "G" : "G*";
    return true;
  }
  if (IsUpnFlag(v)) {
    upn[0] = v[0];
    upn[1] = v[1];
    upn[2] = v[2];
    upn[3] = '*';
    v = std::string_view(upn, 4);
    return true;
  }
  return false;
}

// A list text that the normalisation turns into something else (G*, #?,
// T*) is a family's pattern, no flag of its own: a flag that matches it only
// without regard to case (g*) is not respelled into it, nor is a suggestion
// made of it.
bool IsFamilyPattern(std::string_view text, const FlagLookup& lookup) {
  std::string_view normalised = text.substr(0, kWorkingFlagLimit);
  char upn[4];
  return NormaliseWorkingFlag(normalised, lookup, upn) && normalised != text;
}

// Appends as much of the entry as still fits: a finding cut short is still
// reported, where a dropped one would hide the fault.
void AppendCut(std::string& list, std::size_t capacity, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (list.size() >= capacity) return;
    list.append(part.substr(0, capacity - list.size()));
  }
}

}  // namespace

void AllocateFlagFindings(FlagFindings& findings) {
  for (std::string* list :
       {&findings.Unknown, &findings.CaseErrors, &findings.Duplicates, &findings.Redundant, &findings.Corrected}) {
    list->clear();
    list->reserve(kFlagListCapacity);
  }
  findings.Changes.clear();
  findings.Changes.reserve(kFlagChangesCapacity);
}

FlagChecker::FlagChecker(RunContext& ctx, std::size_t memoRecords) : ctx_(ctx), memo_(memoRecords) {
  lookup_ = LoadFlagLookup(ctx_);
  AllocateFlagFindings(findings_);
}

FlagChecker::~FlagChecker() { FreeFlagLookup(lookup_); }

// Unknown flags, case errors and duplicates that follow a U are listed as
// user flags.
void FlagChecker::AppendListed(std::string& list, std::string_view text) {
  std::string_view separator = (style_ != 0 && (text.empty() || text[0] != 'U')) ? ",U" : ",";
  AppendCut(list, kFlagListCapacity, {separator, text});
}

// Where the probe for a text begins: a hash of its size and of its first
// 8 characters with their ASCII letters in upper case (`folded` is
// FoldFlagKey(text) for a text of at most 8 characters). The top bits of the
// product depend on every bit.
[[gnu::always_inline]] inline std::size_t FlagChecker::FoldedSlot(std::string_view text, std::uint64_t folded) {
  std::uint64_t key = text.size() <= 8 ? folded : FoldFlagKey(text.substr(0, 8));
  return static_cast<std::size_t>(((key ^ text.size()) * 0x9E3779B97F4A7C15ull) >> (64 - kSetSlotBits));
}

// The set holds a flag named `name` (`hash` being its FlagKeyHash, `folded`
// its FoldFlagKey). Inline, as the two below: they run for every flag.
[[gnu::always_inline]] inline bool FlagChecker::IsEntered(std::string_view name, std::uint64_t hash,
                                                          std::uint64_t folded, std::size_t& free) const {
  std::size_t s = FoldedSlot(name, folded);
  for (; slots_[s] != 0; s = (s + 1) % kSetSlots) {
    const Entry& entry = set_[slots_[s] - 1];
    if (entry.hash == hash && SameFlagKey(entry.text, name)) return true;
  }
  free = s;
  return false;
}

// The next entry of the set, which must have room; its text is set next.
FlagChecker::Entry& FlagChecker::AddEntry(bool rule) {
  Entry& entry = set_[used_++];
  entry.redundant = false;
  entry.rule = rule;
  entry.ruleInfo = nullptr;
  anyRule_ = anyRule_ || rule;
  return entry;
}

// Gives an entry its text (at most kFlagWithParameterLimit characters), the text's
// FlagKeyHash and its folded form. `named` is what the lists say about the
// text when the text is the flag looked up: the entry then keeps the rule
// at hand, as the redundancy rule is later looked up by the text.
[[gnu::always_inline]] inline void FlagChecker::SetText(Entry& entry, std::string_view text, std::uint64_t hash,
                                                        const FlagInfo* named, std::size_t free) {
  entry.text = text.substr(0, kFlagWithParameterLimit);
  entry.hash = hash;
  entry.folded = named ? named->folded : text.size() <= 8 ? FoldFlagKey(text) : 0;
  if (entry.rule && named) entry.ruleInfo = named;
  std::size_t s = free;
  if (s == kSetSlots) {
    s = FoldedSlot(entry.text, entry.folded);
    while (slots_[s] != 0) s = (s + 1) % kSetSlots;
  }
  slots_[s] = static_cast<std::uint8_t>(&entry - set_.data() + 1);
  entry.slot = static_cast<std::uint8_t>(s);
}

// Enters a flag found by `pattern` (the text a ",%s,<" search is made of)
// and written as `written`; `info` is what the lists say about the pattern
// when the caller has already looked it up. Inline: it runs for every
// known flag, and the call cost a fifth of its own work.
[[gnu::always_inline]] inline void FlagChecker::Enter(std::string_view pattern, std::string_view written,
                                                      const FlagInfo* info, bool stable) {
  std::string_view name = pattern;
  bool rule;
  if (info) {
    rule = info->redundancy;
  } else if (std::size_t comma = FindComma(pattern); comma == std::string_view::npos) {
    info = lookup_->Find(pattern);
    rule = info && info->redundancy;
  } else {
    // A replacement may name several flags: the rule is searched for the
    // whole text, the first flag is entered.
    rule = lookup_->HasRedundancyRule(pattern);
    name = pattern.substr(0, comma);
  }
  if (name.empty()) return;  // an empty replacement enters nothing
  std::uint64_t hash = info ? info->hash : FlagKeyHash(name);
  std::uint64_t folded = info ? info->folded : name.size() <= 8 ? FoldFlagKey(name) : 0;
  std::size_t free = kSetSlots;
  if (IsEntered(name, hash, folded, free)) {
    AppendListed(findings_.Duplicates, written);
    return;
  }
  // The entry's text is `lead` and `rest`: mostly the known name alone; the
  // families keep what was written, given the known name's spelling or the
  // U it lacks.
  char c = name[0];
  std::string_view lead;
  std::string_view rest = name;
  bool fromWritten = false;
  if (c == 'G' || c == '#' || (c == 'T' && written.size() == 3)) {
    rest = written;
    fromWritten = true;
  } else if (c == 'I' || (written.size() > name.size() && written[name.size()] == ':')) {
    // IBN:24554 and any NAME:parameter keep their parameter, spelled with
    // the known name; mostly it is spelled so already.
    if ((written.size() > 3 || c != 'I') && name.size() < written.size()) {
      fromWritten = true;
      rest = written;
      if (written.substr(0, name.size()) != name) {
        lead = name;
        rest = written.substr(name.size());
      }
    }
  } else if (IsUpnFlag(name)) {
    rest = written;
    fromWritten = true;
    if (written.empty() || written[0] != 'U') lead = "U";
  }
  // A text longer than an entry holds is reported and left out whole: cut,
  // it would read as another flag when the corrected field is checked again.
  if (lead.size() + rest.size() > kFlagEntryLimit) {
    AppendListed(findings_.Unknown, written);
    return;
  }
  if (used_ == set_.size()) return;
  Entry& entry = AddEntry(rule);
  // Only a text put together, or one that does not outlive the check, is
  // copied into the entry's room.
  std::string_view text = rest;
  if (!lead.empty() || (fromWritten && !stable)) text = Joined(entry.room.data(), kFlagEntryLimit, lead, rest);
  bool same = text.size() == name.size() && (text.data() == name.data() || text == name);
  SetText(entry, text, same ? hash : FlagKeyHash(text), same ? info : nullptr, same ? free : kSetSlots);
}

// A flag that is not known as it stands (`w` being its working form, `info`
// what the lists say about that): a case error, a replacement, a user flag
// written without its U or the other way round, or an unknown flag.
void FlagChecker::CheckUnlisted(std::string_view w, std::string_view token, const FlagInfo* info, bool classForm) {
  const FlagLookup& lookup = *lookup_;
  std::string_view found;
  if (lookup.FindOtherCase(w, found) && (classForm || !IsFamilyPattern(found, lookup))) {
    AppendListed(findings_.CaseErrors, token);
    if (!classForm) {
      Enter(found, found);
    } else if (token[0] == 'u') {
      // A family flag keeps its own text (IBN:port, UPNxxx); only the known
      // part is respelled when the flag is entered.
      std::array<char, kWorkingFlagLimit + 1> written;
      Enter(found, Joined(written.data(), written.size(), "U", token.substr(1)), nullptr, false);
    } else {
      Enter(found, token.substr(0, kWorkingFlagLimit + 1));
    }
    return;
  }
  if (info && info->replacement) {
    found = info->replacementText;
    AppendCut(findings_.Changes, kFlagChangesCapacity, {",", w, " -> ", found});
    Enter(found, found);
    return;
  }
  std::array<char, kWorkingFlagLimit + 1> other;
  std::string_view suggestion = w[0] == 'U' ? w.substr(1) : Joined(other.data(), other.size(), "U", w);
  // A suggestion that is a family's pattern would put the pattern into the
  // corrected field.
  bool pattern = IsFamilyPattern(suggestion, lookup);
  const FlagInfo* known = (suggestion.empty() || pattern) ? nullptr : lookup.Find(suggestion);
  if (known && known->known) {
    AppendCut(findings_.Changes, kFlagChangesCapacity, {",", w, " -> ", suggestion});
    if (suggestion[0] == 'U') style_ = 2;
    Enter(known->name, known->name, known);
  } else {
    AppendListed(findings_.Unknown, token);
  }
}

// A flag written NAME:parameter (EMA:sysop@example.org) is known when its
// name is, and keeps its parameter whole. One whose name is not known is
// reported and kept as written: the parameter may be the node's only route,
// so it is never dropped, nor replaced by a guess.
void FlagChecker::CheckWithParameter(std::string_view w, std::string_view token, std::size_t colon, bool stable) {
  const FlagLookup& lookup = *lookup_;
  std::string_view name = w.substr(0, colon);
  std::string_view parameter = w.substr(colon);
  std::array<char, kFlagWithParameterLimit + 1> written;
  const FlagInfo* info = lookup.Find(name);
  if (info && info->known) {
    EnterWithParameter(w, token, info, stable);  // the name is spelled as known
    return;
  }
  std::string_view found;
  if (lookup.FindOtherCase(name, found) && !IsFamilyPattern(found, lookup)) {
    AppendListed(findings_.CaseErrors, token);
    EnterWithParameter(Joined(written.data(), written.size(), found, parameter), token, nullptr, false);
    return;
  }
  AppendListed(findings_.Unknown, token);
  if (w[0] == 'u') {
    // A user flag's own u is its U, spelled as the corrected field spells
    // every U: kept lower case, the flag would be written among the
    // ordinary ones and read back as another user flag.
    std::string_view spelled = Joined(written.data(), written.size(), "U", w.substr(1));
    EnterWithParameter(spelled, token, nullptr, false);
    return;
  }
  EnterWithParameter(w, token, nullptr, stable);
}

// Enters a flag with a parameter by its whole text: ITN and ITN:60177, or
// INA:a and INA:b, are different flags, and neither may be dropped. `text`
// is copied when it is not `stable`. A long parameter (a host name, a mail
// address) is legal and kept whole.
void FlagChecker::EnterWithParameter(std::string_view text, std::string_view token, const FlagInfo* info, bool stable) {
  // Longer than a flags field holds: reported and left out whole, never cut
  // into another text.
  if (text.size() > kFlagWithParameterLimit) {
    AppendListed(findings_.Unknown, token);
    return;
  }
  std::uint64_t hash = FlagKeyHash(text);
  std::size_t free = kSetSlots;
  if (IsEntered(text, hash, text.size() <= 8 ? FoldFlagKey(text) : 0, free)) {
    AppendListed(findings_.Duplicates, token);
    return;
  }
  if (used_ == set_.size()) return;
  Entry& entry = AddEntry(info && info->redundancy);
  if (!stable) text = Joined(entry.room.data(), kFlagWithParameterLimit, {}, text);
  SetText(entry, text, hash, nullptr, free);  // never the bare name: the text holds its parameter
}

// Marks the flags that another flag of the set makes redundant. The names
// a rule gives are compared without regard to case; short ones by their
// folded forms.
void FlagChecker::MarkRedundant() {
  const FlagLookup& lookup = *lookup_;
  bool marked = false;
  auto mark = [&](std::string_view flag, std::uint64_t folded) {
    bool isShort = flag.size() <= 8;
    // Texts equal without regard to case begin their probe at one slot.
    for (std::size_t s = FoldedSlot(flag, folded); slots_[s] != 0; s = (s + 1) % kSetSlots) {
      Entry& entry = set_[slots_[s] - 1];
      if (entry.text.size() == flag.size() && (isShort ? entry.folded == folded : EqualsNoCase(entry.text, flag)))
        entry.redundant = marked = true;
    }
  };
  for (std::size_t i = 0; i < used_; ++i) {
    const Entry& entry = set_[i];
    if (!entry.rule) continue;
    const FlagInfo* rule = entry.ruleInfo;
    if (!rule && FindComma(entry.text) == std::string_view::npos) {
      rule = lookup.Find(entry.text);
      if (!rule || !rule->redundancy) continue;
    }
    if (rule) {
      for (const ImpliedFlag& flag : rule->impliedFlags) mark(flag.text, flag.folded);
      continue;
    }
    // A text with commas (from a replacement naming several flags) is
    // searched for as it stands.
    std::string_view implied;
    if (!lookup.FindRedundancyRule(entry.text, implied)) continue;
    std::size_t pos = 0;
    std::string_view flag;
    while (NextFieldToken(implied, pos, flag)) mark(flag, flag.size() <= 8 ? FoldFlagKey(flag) : 0);
  }
  if (!marked) return;
  // Listed in the order of the corrected field: ordinary flags, then user flags.
  for (bool user : {false, true}) {
    for (std::size_t i = 0; i < used_; ++i) {
      const Entry& entry = set_[i];
      if (entry.redundant && (First(entry.text) == 'U') == user)
        AppendCut(findings_.Redundant, kFlagListCapacity, {",", entry.text});
    }
  }
}

// The corrected field: ordinary flags, then the user flags in the style
// the line used. Entries that would not fit whole are left out, and so are
// redundant ones.
void FlagChecker::WriteCorrected() {
  std::array<char, kFlagListCapacity> corrected;
  std::size_t size = 0;
  auto appendWhole = [&](std::string_view lead, std::string_view text) {
    if (size + lead.size() + text.size() > corrected.size()) return false;
    std::memcpy(corrected.data() + size, lead.data(), lead.size());
    size += lead.size();
    std::memcpy(corrected.data() + size, text.data(), text.size());
    size += text.size();
    return true;
  };
  bool anyUser = false;
  for (std::size_t i = 0; i < used_; ++i) {
    const Entry& entry = set_[i];
    if (First(entry.text) == 'U') {
      anyUser = true;
    } else if (!entry.redundant && size + 1 + entry.text.size() <= corrected.size()) {
      corrected[size++] = ',';
      std::memcpy(corrected.data() + size, entry.text.data(), entry.text.size());
      size += entry.text.size();
    }
  }
  for (std::size_t i = 0; i < used_ && anyUser; ++i) {
    const Entry& entry = set_[i];
    if (First(entry.text) != 'U' || entry.redundant) continue;
    // A name that begins with U or u keeps its own U: written without it,
    // the next check would read that letter as the flag's U.
    std::string_view name = entry.text.substr(1);
    bool ownU = First(name) == 'U' || First(name) == 'u';
    // Style 0 here means a replacement brought in the first user flag: it
    // needs its U like any separate user field. The flag after a lone U is
    // read with a U put in front, whatever it begins with, so it is written
    // without that U.
    const bool afterLoneU = style_ == 2 || style_ == 0;
    std::string_view lead = afterLoneU ? ",U," : (style_ == 1 && !ownU) ? ",U" : ",";
    if (appendWhole(lead, ownU && !afterLoneU ? entry.text : name) && style_ != 3) style_ = 3;
  }
  findings_.Corrected.append(corrected.data(), size);  // cleared when the check began
}

int FlagChecker::CheckFlags(std::string_view field) {
  if (!lookup_ || field.size() > kFlagMemoFieldLimit) return CheckField(field);
  const ControlSettings& settings = ctx_.settings;
  if (settings.NoCase != memoNoCase_ || settings.AutoFlag != memoAutoFlag_) {
    memo_.Clear();
    memoNoCase_ = settings.NoCase;
    memoAutoFlag_ = settings.AutoFlag;
  }
  std::uint64_t hash = HashBytes(field);
  int result;
  if (memo_.Recall(field, hash, result, findings_)) return result;
  result = CheckField(field);
  memo_.Store(field, hash, result, findings_);
  return result;
}

// The check itself: its result depends on nothing but the field, the lookup
// data and the two settings the memo is kept under; nothing is carried from
// one field to the next.
int FlagChecker::CheckField(std::string_view field) {
  findings_.Unknown.clear();
  findings_.CaseErrors.clear();
  findings_.Duplicates.clear();
  findings_.Redundant.clear();
  findings_.Changes.clear();
  findings_.Corrected.clear();

  if (!lookup_) {
    // Without lookup data the field stays as written (whole flags only).
    std::string_view kept = field.substr(0, field.find('\0'));
    if (kept.size() > kFlagListCapacity) {
      std::size_t cut = kept.rfind(',', kFlagListCapacity);
      kept = kept.substr(0, cut == std::string_view::npos ? 0 : cut);
    }
    findings_.Corrected.assign(kept);
    return 0;
  }
  const FlagLookup& lookup = *lookup_;

  used_ = 0;
  style_ = 0;
  bool userPrefix = false;
  anyRule_ = false;
  FieldTokens tokens(field);
  std::string_view token;
  std::size_t tokenColon;
  std::array<char, kWorkingFlagLimit + 1> room;
  std::array<char, kFlagWithParameterLimit + 1> wholeRoom;
  char upn[4];
  while (tokens.Next(token, tokenColon)) {
    bool lead = userPrefix;
    if (token[0] == 'U' || token[0] == 'u') {
      userPrefix = true;
      if (token.size() == 1) {
        // A lone U: the user flags follow as separate tokens.
        if (!tokens.Next(token, tokenColon)) break;  // nothing follows: no flag
        // The flag after it is a user flag as written, whatever letter it
        // begins with: U,UQQQ:1 is the user flag UQQQ:1, kept so.
        lead = true;
        if (style_ == 0) style_ = 2;
      } else {
        lead = false;
        if (style_ == 0) style_ = 1;
      }
    }
    std::string_view w = WorkingFlag(lead, token, room.data());
    if (w[0] != '#' && w[0] != 'G' && !IsUpnFlag(w)) {
      // The token's colon in the working form.
      std::size_t colon = tokenColon == std::string_view::npos ? tokenColon : tokenColon + (lead ? 1 : 0);
      // A user flag's name begins after its U, whether written UNAME:x or
      // U,NAME:x: U:x has no name, the same in both forms.
      const std::size_t nameStart = w[0] == 'U' || w[0] == 'u' ? 1 : 0;
      if (colon != std::string_view::npos && colon > nameStart) {
        // A flag with a parameter is taken whole, however long: only its
        // name is checked.
        std::string_view whole = lead ? Joined(wholeRoom.data(), wholeRoom.size(), "U", token) : token;
        CheckWithParameter(whole, token, colon, !lead);
        continue;
      }
    }
    bool classForm = MayBeFamily(w[0]) && NormaliseWorkingFlag(w, lookup, upn);

    const FlagInfo* info = lookup.Find(w);
    if (info && info->known) {
      Enter(info->name, token, info);
    } else {
      CheckUnlisted(w, token, info, classForm);
    }
  }
  if (anyRule_) MarkRedundant();
  if (ctx_.settings.NoCase == 'Y') findings_.CaseErrors.clear();
  bool found = !findings_.Unknown.empty() || !findings_.CaseErrors.empty() || !findings_.Duplicates.empty() ||
               !findings_.Redundant.empty() || !findings_.Changes.empty();
  // Only the report of a line's findings and the line rebuilt under
  // AUTO-FLAG read the corrected field: a clean line needs none.
  if (found || ctx_.settings.AutoFlag == 'Y') WriteCorrected();
  for (std::size_t i = 0; i < used_; ++i) slots_[set_[i].slot] = 0;
  used_ = 0;
  return found ? 1 : 0;
}

}  // namespace talven
