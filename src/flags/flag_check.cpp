// The flag check of one nodelist line: every flag of the field is normalised,
// looked up in the compiled lists, and entered in the line's flag set; the
// set then gives the corrected field, ordinary flags first, user flags last.
#include "flags/flag_check.h"

#include <initializer_list>

#include "base/hash.h"
#include "base/text.h"

namespace talven {

namespace {

using WorkingFlag = FixedText<kWorkingFlagLimit>;

// Flag characters mostly lie above ',', so one comparison settles them.
bool IsFieldSeparator(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u <= ',' && (u == ',' || u == '\r' || u == '\n');
}

// The next token of a field; runs of separators count as one.
bool NextFieldToken(std::string_view field, std::size_t& at, std::string_view& token) {
  while (at < field.size() && IsFieldSeparator(field[at])) ++at;
  if (at >= field.size()) return false;
  std::size_t start = at;
  while (at < field.size() && !IsFieldSeparator(field[at])) ++at;
  token = field.substr(start, at - start);
  return true;
}

// Appends `lead` and `text` as one entry when they fit whole.
bool AppendWhole(std::string& list, std::size_t capacity, std::string_view lead, std::string_view text) {
  if (list.size() + lead.size() + text.size() > capacity) return false;
  list.append(lead);
  list.append(text);
  return true;
}

// Appends as much of the entry as still fits: a finding cut short is still
// reported, where a dropped one would hide the fault.
void AppendCut(std::string& list, std::size_t capacity, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (list.size() >= capacity) return;
    list.append(part.substr(0, capacity - list.size()));
  }
}

bool IsHourLetter(char c) { return (c >= 'a' && c <= 'x') || (c >= 'A' && c <= 'X'); }

// Replaces a flag of one of the classes that FLAGS.CTL names as a family
// (IBN:port, #nn#nn, Txy, Gxxx, UPNxxx) by the class. True when it did.
bool NormaliseWorkingFlag(WorkingFlag& w, const FlagLookup& lookup) {
  std::string_view v = w.view();
  if (v.empty()) return false;
  if (v[0] == 'I' && v.size() >= 4 && v[3] == ':') {
    w.Truncate(3);
    return true;
  }
  if (v[0] == '#') {
    if (v.size() == 3) return false;
    if (v.size() > 1 && v[1] == '?') {
      w = "#";
      return true;
    }
    for (std::size_t i = v.find('#'); i != std::string_view::npos; i = v.find('#', i + 1))
      if (!lookup.IsKnown(v.substr(i, 3))) return false;
    w = "#?";
    return true;
  }
  if (v[0] == 'T' && v.size() == 3) {
    if (v[1] == '*') {
      w = "T";
      return true;
    }
    if (IsHourLetter(v[1]) && IsHourLetter(v[2])) {
      w = "Tyz";
      return true;
    }
    return false;
  }
  if (v[0] == 'G') {
    w = (v.size() > 1 && v[1] == '*') ? "G" : "G*";
    return true;
  }
  if (v.size() >= 3 && (v[0] == 'U' || v[0] == 'u') && StartsWithNoCase(v, "UPN")) {
    const char upn[4] = {v[0], v[1], v[2], '*'};
    w = std::string_view(upn, 4);
    return true;
  }
  return false;
}

// A list text that the normalisation turns into something else (G*, #?,
// T*) is a family's pattern, no flag of its own: a flag that matches it only
// without regard to case (g*) is not respelled into it.
bool IsFamilyPattern(std::string_view text, const FlagLookup& lookup) {
  WorkingFlag normalised(text);
  return NormaliseWorkingFlag(normalised, lookup) && normalised.view() != text;
}

}  // namespace

void AllocateFlagFindings(FlagFindings& findings) {
  for (std::string* list : {&findings.Unknown, &findings.CaseErrors, &findings.Duplicates, &findings.Redundant,
                            &findings.Corrected}) {
    list->clear();
    list->reserve(kFlagListCapacity);
  }
  findings.Changes.clear();
  findings.Changes.reserve(kFlagChangesCapacity);
}

FlagChecker::FlagChecker(RunContext& ctx) : ctx_(ctx) {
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

// Enters a flag found by `pattern` (the text a ",%s,<" search is made of)
// and written as `written`; `info` is what the lists say about the pattern
// when the caller has already looked it up.
void FlagChecker::Enter(std::string_view pattern, std::string_view written, const FlagInfo* info) {
  bool rule = info ? info->redundancy : lookup_->HasRedundancyRule(pattern);
  // A looked-up pattern is a single flag; a replacement may name several,
  // of which the first is entered.
  std::string_view name = info ? pattern : pattern.substr(0, pattern.find(','));
  if (name.empty()) return;  // an empty replacement enters nothing
  for (std::size_t i = 0; i < used_; ++i) {
    if (SameBytes(set_[i].text.view(), name)) {
      AppendListed(findings_.Duplicates, written);
      return;
    }
  }
  if (used_ == set_.size()) return;
  Entry& entry = set_[used_++];
  entry.redundant = false;
  entry.rule = rule;
  entry.implied = nullptr;
  if (name[0] == 'G' || name[0] == '#') {
    entry.text = written;
  } else if (name[0] == 'T' && written.size() == 3) {
    entry.text = written;
  } else if (name[0] == 'I' && written.size() == 3) {
    entry.text = name;
  } else if (name[0] == 'I' && written.size() > 3) {
    // IBN:24554 keeps its port, spelled with the known name.
    entry.text = name;
    if (name.size() < written.size()) entry.text.Append(written.substr(name.size()));
  } else if ((name[0] == 'U' || name[0] == 'u') && StartsWithNoCase(name, "UPN")) {
    if (written.empty() || written[0] != 'U') {
      entry.text = "U";
      entry.text.Append(written);
    } else {
      entry.text = written;
    }
  } else {
    entry.text = name;
  }
  // The redundancy rule is later looked up by the entry's text; when that
  // is the looked-up flag itself, its rule is already at hand.
  if (rule && info && entry.text.view() == name) entry.implied = &info->implied;
}

int FlagChecker::CheckFlags(std::string_view field) {
  for (std::string* list : {&findings_.Unknown, &findings_.CaseErrors, &findings_.Duplicates,
                            &findings_.Redundant, &findings_.Changes, &findings_.Corrected})
    list->clear();
  field = field.substr(0, field.find('\0'));

  if (!lookup_) {
    // Without lookup data the field stays as written (whole flags only).
    std::string_view kept = field;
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
  std::size_t at = 0;
  std::string_view token;
  WorkingFlag w;
  while (NextFieldToken(field, at, token)) {
    w.Clear();
    if (token[0] == 'U' || token[0] == 'u') {
      userPrefix = true;
      if (token.size() == 1) {
        // A lone U: the user flags follow as separate tokens.
        if (!NextFieldToken(field, at, token)) break;  // nothing follows: no flag
        w = "U";
        w.Append(token);
        if (style_ == 0) style_ = 2;
      } else {
        w = token;
        if (style_ == 0) style_ = 1;
      }
    } else {
      if (userPrefix) w = "U";
      w.Append(token);
    }
    bool classForm = NormaliseWorkingFlag(w, lookup);

    std::string_view found;
    const FlagInfo* info = lookup.Find(w);
    if (info && info->known) {
      Enter(w, token, info);
    } else if (lookup.FindOtherCase(w, found) && (classForm || !IsFamilyPattern(found, lookup))) {
      AppendListed(findings_.CaseErrors, token);
      if (classForm) {
        // A family flag keeps its own text (IBN:port, UPNxxx); only the known
        // part is respelled when the flag is entered.
        FixedText<kWorkingFlagLimit + 1> written(token);
        if (!token.empty() && token[0] == 'u') written = "U" + std::string(token.substr(1));
        Enter(found, written.view());
      } else {
        Enter(found, found);
      }
    } else if (lookup.FindReplacement(w, found)) {
      AppendCut(findings_.Changes, kFlagChangesCapacity, {",", w.view(), " -> ", found});
      Enter(found, found);
    } else {
      FixedText<kWorkingFlagLimit + 1> suggestion;
      if (w[0] == 'U') {
        suggestion = w.view().substr(1);
      } else {
        suggestion = "U";
        suggestion.Append(w.view());
      }
      // A family's pattern (#?, G*) is no flag of its own: a suggestion that
      // the normalisation would turn into something else is not one either,
      // or the corrected field would carry the pattern.
      bool pattern = IsFamilyPattern(suggestion.view(), lookup);
      if (!suggestion.empty() && !pattern && lookup.IsKnown(suggestion.view())) {
        AppendCut(findings_.Changes, kFlagChangesCapacity, {",", w.view(), " -> ", suggestion.view()});
        if (suggestion[0] == 'U') style_ = 2;
        Enter(suggestion.view(), suggestion.view());
      } else {
        AppendListed(findings_.Unknown, token);
      }
    }
  }

  // Flags that another flag of the field makes redundant.
  for (std::size_t i = 0; i < used_; ++i) {
    if (!set_[i].rule) continue;
    std::string_view implied;
    if (set_[i].implied)
      implied = *set_[i].implied;
    else if (!lookup.FindRedundancyRule(set_[i].text.view(), implied))
      continue;
    std::size_t pos = 0;
    std::string_view flag;
    while (NextFieldToken(implied, pos, flag))
      for (std::size_t j = 0; j < used_; ++j)
        if (set_[j].text.size() == flag.size() && EqualsNoCase(set_[j].text.view(), flag)) set_[j].redundant = true;
  }

  // The corrected field: ordinary flags, then the user flags in the style
  // the line used. Entries that would not fit whole are left out.
  for (std::size_t i = 0; i < used_; ++i) {
    const Entry& entry = set_[i];
    if (entry.text[0] == 'U') continue;
    if (entry.redundant)
      AppendCut(findings_.Redundant, kFlagListCapacity, {",", entry.text.view()});
    else
      AppendWhole(findings_.Corrected, kFlagListCapacity, ",", entry.text.view());
  }
  for (std::size_t i = 0; i < used_; ++i) {
    const Entry& entry = set_[i];
    if (entry.text[0] != 'U') continue;
    if (entry.redundant) {
      AppendCut(findings_.Redundant, kFlagListCapacity, {",", entry.text.view()});
      continue;
    }
    // Style 0 here means a replacement brought in the first user flag: it
    // needs its U like any separate user field.
    std::string_view lead = style_ == 1 ? ",U" : (style_ == 2 || style_ == 0) ? ",U," : ",";
    if (AppendWhole(findings_.Corrected, kFlagListCapacity, lead, entry.text.view().substr(1)) && style_ != 3)
      style_ = 3;
  }
  used_ = 0;

  if (ctx_.settings.NoCase == 'Y') findings_.CaseErrors.clear();
  bool found = !findings_.Unknown.empty() || !findings_.CaseErrors.empty() || !findings_.Duplicates.empty() ||
               !findings_.Redundant.empty() || !findings_.Changes.empty();
  return found ? 1 : 0;
}

}  // namespace talven
