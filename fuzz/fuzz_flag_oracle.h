// Checks a loaded flag lookup against what plain substring searches of its
// list texts answer; the indexes must never answer differently.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "flags/flag_lookup.h"
#include "fuzz_support.h"

namespace talven::fuzz {

// Takes the value from the text right after a rule's "<": up to the closing ">", or to the end of
// the text when there is none, cut to 79 characters. With stopAtLineEnd a CR or LF ends it too, so
// "AB\r\nC>" gives "AB", and "AB\r\nC" without it.
inline std::string_view SearchedRuleValue(std::string_view rest, bool stopAtLineEnd) {
  std::size_t end = stopAtLineEnd ? rest.find_first_of(">\r\n") : rest.find('>');
  if (end == std::string_view::npos) end = rest.size();
  return rest.substr(0, std::min<std::size_t>(end, 79));
}

inline void CheckLookupAgainstSearch(const FlagLookup& lookup, std::string_view flag) {
  const std::string f(flag);
  const std::string& known = lookup.KnownFlags();
  // The commas on both sides make this a match of whole items: in ",CM,XA," the flag "M" is not
  // found, while "CM,XA" is, as one run.
  Require(lookup.IsKnown(flag) == (known.find("," + f + ",") != std::string::npos));

  std::string_view spelling;
  std::size_t at = lookup.KnownFlagsUpper().find("," + ToUpper(f) + ",");
  Require(lookup.FindOtherCase(flag, spelling) == (at != std::string::npos));
  if (at != std::string::npos) {
    // The offset found in the upper-case text is used in the original one, so both must match
    // position by position; the + 1 steps over the leading comma.
    std::string_view rest = std::string_view(known).substr(at + 1);
    Require(spelling == rest.substr(0, std::min<std::size_t>(rest.find(','), 49)));
  }

  for (bool replacement : {false, true}) {
    const std::string& text = replacement ? lookup.Replacements() : lookup.RedundancyRules();
    std::string pattern = "," + f + ",<";
    std::size_t rule = text.find(pattern);
    std::string_view value;
    bool found = replacement ? lookup.FindReplacement(flag, value) : lookup.FindRedundancyRule(flag, value);
    Require(found == (rule != std::string::npos));
    if (found) Require(value == SearchedRuleValue(std::string_view(text).substr(rule + pattern.size()), replacement));
    if (!replacement) Require(lookup.HasRedundancyRule(flag) == found);
  }
}

// Checks every token of `text` (split at blanks, commas, brackets and line
// ends), a few of them joined by commas, and their upper and lower case.
inline void CheckTokensOf(const FlagLookup& lookup, std::string_view text) {
  std::size_t at = 0;
  std::string previous;
  int checked = 0;
  while (at < text.size() && checked < 200) {
    // The explicit length keeps the NUL in the separator set; a plain literal would end before it.
    std::size_t start = text.find_first_not_of(std::string_view(" ,<>\r\n\0", 8), at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(std::string_view(" ,<>\r\n\0", 8), start);
    if (end == std::string_view::npos) end = text.size();
    std::string token(text.substr(start, end - start));
    at = end;
    ++checked;
    CheckLookupAgainstSearch(lookup, token);
    CheckLookupAgainstSearch(lookup, ToUpper(token));
    CheckLookupAgainstSearch(lookup, "U" + token);
    if (!previous.empty()) CheckLookupAgainstSearch(lookup, previous + "," + token);
    previous = token;
  }
  // An empty flag searches for ",,", so it is known only where the list has two commas in a row.
  CheckLookupAgainstSearch(lookup, "");
}

}  // namespace talven::fuzz
