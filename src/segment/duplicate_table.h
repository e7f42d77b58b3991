// The per-file set of address keys a pass has seen, for the duplicate test.
//
// An open-addressing set of 32-bit keys that empties in constant time: a
// slot counts only when it carries the current generation, and clear()
// starts a new generation. A pass empties it for every file, and most files
// hold few addresses, so emptying must not cost the size of the table.
// The table grows as keys come; the capacity a file may use is the caller's
// rule (LineContext::DuplicateCapacity), not the table's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talven {

class DuplicateTable {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  bool contains(std::int32_t key) const;
  std::size_t count(std::int32_t key) const { return contains(key) ? 1 : 0; }
  // Adds `key`; a key already there is left alone.
  void insert(std::int32_t key);
  void clear();
  // Makes room for `n` keys without growing later.
  void reserve(std::size_t n);

 private:
  struct Slot {
    std::int32_t key = 0;
    std::uint32_t generation = 0;
  };
  void Grow(std::size_t slots);  // to `slots` slots, a power of two
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::uint32_t generation_ = 1;
};

}  // namespace talven
