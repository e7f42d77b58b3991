/*
 * Implements the set by linear probing over a table whose size is a power of two and which is at
 * most half full. Insertion and lookup follow the same probe path, and a slot with an old
 * generation ends it.
 */
#include "segment/duplicate_table.h"

namespace talven {

namespace {

std::size_t SlotOf(std::int32_t key, std::size_t mask) {
  std::uint32_t h = static_cast<std::uint32_t>(key) * 2654435761u;  // multiplicative hashing
  return (h ^ (h >> 15)) & mask;
}

}  // namespace

bool DuplicateTable::contains(std::int32_t key) const {
  if (slots_.empty()) return false;
  std::size_t mask = slots_.size() - 1;
  // Ends because at least half of the slots are free.
  for (std::size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.generation != generation_) return false;
    if (slot.key == key) return true;
  }
}

void DuplicateTable::insert(std::int32_t key) {
  // 64 slots take 32 keys; the 33rd doubles the table first.
  if ((size_ + 1) * 2 > slots_.size()) Grow(slots_.empty() ? 64 : slots_.size() * 2);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.generation != generation_) {
      slot.key = key;
      slot.generation = generation_;
      ++size_;
      return;
    }
    if (slot.key == key) return;
  }
}

void DuplicateTable::clear() {
  size_ = 0;
  if (++generation_ == 0) {  // after 2^32 files: start the stamps afresh
    for (Slot& slot : slots_) slot.generation = 0;
    // 0 marks slots that hold no key, so it cannot serve as the current generation.
    generation_ = 1;
  }
}

void DuplicateTable::reserve(std::size_t n) {
  std::size_t slots = slots_.empty() ? 64 : slots_.size();
  while (slots < 2 * n) slots *= 2;
  if (slots > slots_.size()) Grow(slots);
}

void DuplicateTable::Grow(std::size_t slots) {
  std::vector<Slot> old(slots);
  old.swap(slots_);
  std::uint32_t oldGeneration = generation_;
  generation_ = 1;
  size_ = 0;
  // Slots are found anew, since the mask has changed; keys of earlier generations are dropped
  // here.
  for (const Slot& slot : old)
    if (slot.generation == oldGeneration) insert(slot.key);
}

}  // namespace talven
