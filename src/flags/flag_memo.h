// The memo of whole flag checks kept by a pass's flag checker. Real
// nodelists repeat whole flags fields (most nodes of a net carry the same
// few), and the check of a field depends only on the field's bytes, the
// lookup data and the NOCASE and AUTO-FLAG settings: a field checked before
// is given the result and findings it had then instead of being checked
// again. The memo holds only what the check gives back; the reporting of
// each line (log, message, statistics) stays outside it. Its oracle is
// flag_memo_test.cpp: checks with and without the memo, of random and real
// fields, give the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

struct FlagFindings;

// Records the memo keeps at most; a memo of 0 records stores nothing.
inline constexpr std::size_t kFlagMemoRecords = 16384;
// Bytes of fields and findings it keeps at most.
inline constexpr std::size_t kFlagMemoBytes = std::size_t{2} << 20;
// Longer fields are always checked.
inline constexpr std::size_t kFlagMemoFieldLimit = 1024;

// Fields from other coordinators are hostile: when the memo is full it is
// emptied and fills again, so that its memory stays bounded however many
// different fields a pass meets.
class FlagMemo {
 public:
  // `recordLimit` is held to 65 535, what a slot of the table can count.
  explicit FlagMemo(std::size_t recordLimit = kFlagMemoRecords);

  // The stored result of `field` (`hash` being its HashBytes): the check's
  // return value in `result`, its findings copied into `findings`. False when
  // the field is not stored.
  bool Recall(std::string_view field, std::uint64_t hash, int& result, FlagFindings& findings) const;
  // Stores the result of checking `field`, which must not be stored yet,
  // when the field has been met before: most fields of a list are met once
  // only, and storing every one would cost more than the memo wins. Fields
  // longer than kFlagMemoFieldLimit are never stored.
  void Store(std::string_view field, std::uint64_t hash, int result, const FlagFindings& findings);
  void Clear();

 private:
  static constexpr std::size_t kLists = 6;
  struct Record {
    std::uint64_t hash = 0;
    std::uint32_t at = 0;  // where its bytes begin: the field, then the lists
    std::uint16_t fieldSize = 0;
    std::uint16_t listSizes[kLists] = {};
    int result = 0;
  };

  void Allocate();

  std::size_t recordLimit_;
  std::vector<Record> records_;
  // One table serves both questions a field asks, so that a field met for
  // the first time touches one place of it.
  struct Slot {
    std::uint16_t record = 0;  // record index + 1, 0 when free
    // A tag of the last field whose probe begins here (by its hash), never
    // 0. A tag that two fields share only stores a field sooner.
    std::uint16_t tag = 0;
  };
  static constexpr std::size_t kMaxRecords = 0xFFFF;  // what `record` can count
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;  // slots_.size() - 1
  std::string bytes_;
};

}  // namespace talven
