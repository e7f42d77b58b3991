// Checking (and correcting) the flags field of nodelist lines against the
// lookup data compiled from FLAGS.CTL, and reporting the findings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "config/settings.h"
#include "core/run_context.h"
#include "flags/flag_lookup.h"
#include "flags/flag_memo.h"

namespace talven {

// Capacities of the findings lists in characters; an entry that would not
// fit whole is left out.
inline constexpr std::size_t kFlagListCapacity = 255;
inline constexpr std::size_t kFlagChangesCapacity = 511;
inline constexpr std::size_t kFlagSetSize = 101;
inline constexpr std::size_t kFlagEntryLimit = 49;
inline constexpr std::size_t kWorkingFlagLimit = 59;
// A flag with a parameter (INA:host, EMA:address) is kept whole up to the
// length of a line's flags field; only its name is checked.
inline constexpr std::size_t kFlagWithParameterLimit = 253;

// The findings of the last checked line. Every non-empty list begins with
// ","; the texts never exceed the capacities above.
struct FlagFindings {
  std::string Unknown;
  std::string CaseErrors;
  std::string Duplicates;
  std::string Redundant;
  std::string Changes;  // "old -> new" entries
  // The corrected field, beginning with ",": made when the line has
  // findings or AUTO-FLAG is set, empty otherwise.
  std::string Corrected;
};

// Reserves the lists' room once per pass, so that checking a line allocates nothing.
void AllocateFlagFindings(FlagFindings& findings);

// The report lines for a set of findings under the FLAGS / AUTO-FLAG settings.
std::vector<std::string> FlagReportLines(const FlagFindings& findings, const ControlSettings& settings);

// One pass's flag checker: loads the lookup data when made, releases it when
// destroyed. Passes that check flags make one before their first line. When
// QUICK.LST cannot be loaded, every field passes unchanged. A field met
// again is answered from a memo of `memoRecords` records (0: none).
class FlagChecker {
 public:
  explicit FlagChecker(RunContext& ctx, std::size_t memoRecords = kFlagMemoRecords);
  ~FlagChecker();
  FlagChecker(const FlagChecker&) = delete;
  FlagChecker& operator=(const FlagChecker&) = delete;

  // Checks a flags field (every flag led by ","). 1 when the line has
  // findings (unknown, case errors, duplicates, redundant, changes).
  int CheckFlags(std::string_view field);
  const FlagFindings& findings() const { return findings_; }

  // Reports the last line's findings: to the log always, to the pending
  // message when messageMode is 1 or 'Y', to the statistics file when
  // statsMode is 'Y'.
  void ReportFlagFindings(int messageMode, int statsMode);

 private:
  // One flag of the line's set. Its text (at most kFlagEntryLimit
  // characters, kFlagWithParameterLimit for a flag with a parameter) is a view into the field being checked or into the
  // lookup lists, both of which outlive the check; a text made of pieces is put together in the entry's own room.
  struct Entry {
    std::string_view text;
    std::uint64_t hash = 0;    // FlagKeyHash(text)
    std::uint64_t folded = 0;  // FoldFlagKey(text) when at most 8 characters
    bool redundant = false;
    bool rule = false;
    std::uint8_t slot = 0;               // its place in slots_
    const FlagInfo* ruleInfo = nullptr;  // the rule of the text when known at entry
    std::array<char, kFlagWithParameterLimit> room{};
  };
  // The set is reached through an open-addressed table keyed by the text
  // without regard to case: a flag is found among the entries by its exact
  // text (a duplicate) or in any letter case (a redundant one) by probing a
  // few slots, however many flags the line has.
  static constexpr std::size_t kSetSlotBits = 8;
  static constexpr std::size_t kSetSlots = std::size_t{1} << kSetSlotBits;  // over twice kFlagSetSize
  static_assert(kSetSlots >= 2 * kFlagSetSize && kFlagSetSize < 255);
  static std::size_t FoldedSlot(std::string_view text, std::uint64_t folded);

  void AppendListed(std::string& list, std::string_view text);
  bool IsEntered(std::string_view name, std::uint64_t hash, std::uint64_t folded, std::size_t& free) const;
  Entry& AddEntry(bool rule);
  void SetText(Entry& entry, std::string_view text, std::uint64_t hash, const FlagInfo* named, std::size_t free);
  // `written` is copied when it is not `stable` (a view that outlives the check).
  void Enter(std::string_view pattern, std::string_view written, const FlagInfo* info = nullptr, bool stable = true);
  void CheckUnlisted(std::string_view w, std::string_view token, const FlagInfo* info, bool classForm);
  // `stable`: `w` is a view into the field being checked.
  void CheckWithParameter(std::string_view w, std::string_view token, std::size_t colon, bool stable);
  void EnterWithParameter(std::string_view text, std::string_view token, const FlagInfo* info, bool stable);
  void MarkRedundant();
  void WriteCorrected();
  int CheckField(std::string_view field);

  RunContext& ctx_;
  FlagFindings findings_;
  std::unique_ptr<FlagLookup> lookup_;
  std::array<Entry, kFlagSetSize> set_;
  std::array<std::uint8_t, kSetSlots> slots_{};  // entry index + 1 of the set_ entries, 0 when free
  std::size_t used_ = 0;
  bool anyRule_ = false;    // an entry of the set has a redundancy rule
  int style_ = 0;           // user flags: 0 none, 1 glued (UISDN), 2 separate (U,ISDN), 3 written
  std::string reportLine_;  // reused by ReportFlagFindings
  FlagMemo memo_;
  // The settings the memo's records were made under.
  char memoNoCase_ = 0;
  char memoAutoFlag_ = 0;
};

// The statistics file of a test of all segments (kept in the run context
// while open). OpenStatsFile gives 0 when created, 1 (logged) when not.
int OpenStatsFile(RunContext& ctx, const std::string& path);
void WriteStatsLine(RunContext& ctx, std::string_view text);
void CloseStatsFile(RunContext& ctx);

}  // namespace talven
