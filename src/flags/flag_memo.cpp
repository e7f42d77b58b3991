// The memo of whole flag checks: an open-addressed table of records whose
// bytes lie one after the other in a single buffer, so that storing a field
// allocates nothing once the buffer has grown.
#include "flags/flag_memo.h"

#include <algorithm>
#include <array>

#include "flags/flag_check.h"

namespace talven {

namespace {

// The lists of a set of findings, in the order their bytes are stored.
template <typename Findings>
auto Lists(Findings& f) {
  return std::array{&f.Unknown, &f.CaseErrors, &f.Duplicates, &f.Redundant, &f.Changes, &f.Corrected};
}

}  // namespace

FlagMemo::FlagMemo(std::size_t recordLimit) : recordLimit_(std::min(recordLimit, kMaxRecords)) {}

// The table is made when the first field is stored: a pass that checks no
// flags (or a memo of 0 records) never clears its 128 KiB.
void FlagMemo::Allocate() {
  std::size_t slots = 2;
  while (slots < 2 * recordLimit_) slots *= 2;  // at most half full
  slots_.assign(slots, Slot{});
  mask_ = slots - 1;
  records_.reserve(recordLimit_);
  bytes_.reserve(kFlagMemoBytes);  // its pages are taken only as they fill
}

bool FlagMemo::Recall(std::string_view field, std::uint64_t hash, int& result, FlagFindings& findings) const {
  if (slots_.empty()) return false;
  for (std::size_t s = hash & mask_; slots_[s].record != 0; s = (s + 1) & mask_) {
    const Record& record = records_[slots_[s].record - 1];
    if (record.hash != hash || record.fieldSize != field.size()) continue;
    const char* bytes = bytes_.data() + record.at;
    if (std::string_view(bytes, record.fieldSize) != field) continue;
    bytes += record.fieldSize;
    auto lists = Lists(findings);
    for (std::size_t i = 0; i < kLists; ++i) {
      std::size_t size = record.listSizes[i];
      if (size == 0) {
        lists[i]->clear();
        continue;
      }
      lists[i]->assign(bytes, size);
      bytes += size;
    }
    result = record.result;
    return true;
  }
  return false;
}

void FlagMemo::Store(std::string_view field, std::uint64_t hash, int result, const FlagFindings& findings) {
  if (recordLimit_ == 0 || field.size() > kFlagMemoFieldLimit) return;
  if (slots_.empty()) Allocate();
  // The tag lies in the slot where the field's probe begins, which its
  // recall has just read.
  std::uint16_t& seen = slots_[hash & mask_].tag;
  const auto tag = static_cast<std::uint16_t>((hash >> 48) | 1);
  if (seen != tag) {  // met for the first time, as far as the tags tell
    seen = tag;
    return;
  }
  auto lists = Lists(findings);
  std::size_t size = field.size();
  for (const std::string* list : lists) size += list->size();
  if (records_.size() == recordLimit_ || bytes_.size() + size > kFlagMemoBytes) Clear();

  Record& record = records_.emplace_back();
  record.hash = hash;
  record.at = static_cast<std::uint32_t>(bytes_.size());
  record.fieldSize = static_cast<std::uint16_t>(field.size());
  record.result = result;
  bytes_.append(field);
  for (std::size_t i = 0; i < kLists; ++i) {
    std::size_t listSize = lists[i]->size();
    record.listSizes[i] = static_cast<std::uint16_t>(listSize);
    if (listSize != 0) bytes_.append(*lists[i]);
  }
  std::size_t s = hash & mask_;
  while (slots_[s].record != 0) s = (s + 1) & mask_;
  slots_[s].record = static_cast<std::uint16_t>(records_.size());
}

void FlagMemo::Clear() {
  records_.clear();
  bytes_.clear();
  for (Slot& slot : slots_) slot.record = 0;  // the tags stay
}

}  // namespace talven
