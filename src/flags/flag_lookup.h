// The flag lookup file QUICK.LST compiled from FLAGS.CTL, and the lookup
// data a pass loads from it.
//
// QUICK.LST is three blocks of exactly 2500 bytes: the known flags, the
// redundancy rules and the replacements, each its text, a NUL and zero
// filler. The texts are comma lists:
//   known flags   ,CM,XA,V34,UISDN,,        (a written block ends in two commas)
//   redundancy    ,V32B,<V32>,V42B,<V42,MNP>,
//   replacements  ,V32T,<V32B>,
// Every lookup answers what a substring search of these texts for ",flag,"
// or ",flag,<" answers; indexes built when loading make that cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.h"
#include "core/run_context.h"

namespace talven {

inline constexpr std::size_t kFlagBlockSize = 2500;                // bytes per QUICK.LST block
inline constexpr std::size_t kFlagListLimit = kFlagBlockSize - 1;  // characters a list keeps
inline constexpr std::size_t kFlagFileSize = 3 * kFlagBlockSize;
inline constexpr std::size_t kFlagNameLimit = 48;          // longest FLAGS/UFLAGS flag
inline constexpr std::size_t kReplacementLimit = 49;       // longest OFLAGS replacement kept
inline constexpr std::size_t kFlagControlLineLimit = 253;  // FLAGS.CTL is read in pieces of this size
inline constexpr const char* kFlagControlFile = "FLAGS.CTL";
inline constexpr const char* kQuickListFile = "QUICK.LST";

// The hash the flag indexes use. Flags are mostly a handful of characters:
// up to 8 are packed into one word, which a multiplication by an odd number
// and a shift spread without loss, so that two keys of the same length up to
// 8 have the same hash exactly when they are equal. Longer keys take the
// general hash.
inline std::uint64_t PackFlagKey(std::string_view key) {
  const char* p = key.data();
  std::size_t n = key.size();
  if (n >= 4) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | static_cast<std::uint64_t>(hi) << (8 * (n - 4));
  }
  if (n == 0) return 0;
  return static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << (8 * (n / 2)) |
         static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << (8 * (n - 1));
}

inline std::uint64_t FlagKeyHash(std::string_view key) {
  if (key.size() > 8) return HashBytes(key);
  std::uint64_t h = PackFlagKey(key) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

// Two keys whose FlagKeyHash is the same are equal when this holds.
inline bool SameFlagKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.size() <= 8 || a == b);
}

// A text of up to 8 characters packed as PackFlagKey packs it, its ASCII
// letters in upper case: two such texts of the same length are equal
// without regard to case exactly when these are equal.
inline std::uint64_t FoldFlagKey(std::string_view key) {
  constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::uint64_t x = PackFlagKey(key);
  std::uint64_t low = x & kLowBits;                       // adding to these carries into no other byte
  std::uint64_t fromA = low + 0x1F1F1F1F1F1F1F1Full;      // top bit set from 'a' on
  std::uint64_t pastZ = low + 0x0505050505050505ull;      // top bit set past 'z'
  std::uint64_t lower = fromA & ~pastZ & ~x & kHighBits;  // top bit of each lower-case letter
  return x - (lower >> 2);                                // less 0x20 there
}

// A flag named by a redundancy rule, with its folded form when it is short
// enough to have one.
struct ImpliedFlag {
  std::string_view text;
  std::uint64_t folded = 0;  // FoldFlagKey(text) when at most 8 characters
};

// What the lists hold for one flag (a text without commas).
struct FlagInfo {
  bool known = false;                // ",flag," in the known flags
  bool redundancy = false;           // ",flag,<" in the redundancy rules
  bool replacement = false;          // ",flag,<" in the replacements
  std::string_view implied;          // the first redundancy rule's text
  std::string_view replacementText;  // the first replacement's text
  // The flag itself, as it stands in the lists (it outlives every line), and
  // its FlagKeyHash.
  std::string_view name;
  std::uint64_t hash = 0;
  std::uint64_t folded = 0;  // FoldFlagKey(name) when at most 8 characters
  // The flags the implied text names, split once when loading.
  std::vector<ImpliedFlag> impliedFlags;
};

// The compiled lists of one pass, with the indexes over them. Not copyable or
// movable: the indexes point into the texts.
class FlagLookup {
 public:
  FlagLookup(std::string known, std::string redundancy, std::string replacements);
  FlagLookup(const FlagLookup&) = delete;
  FlagLookup& operator=(const FlagLookup&) = delete;

  const std::string& KnownFlags() const { return known_; }
  const std::string& RedundancyRules() const { return redundancy_; }
  const std::string& Replacements() const { return replacements_; }
  const std::string& KnownFlagsUpper() const { return upper_; }

  // Everything the lists say about a flag without commas in one look-up;
  // nullptr when they say nothing.
  [[gnu::always_inline]] const FlagInfo* Find(std::string_view flag) const { return index_.Find(flag); }

  // ",flag," occurs in the known flags (exact letter case).
  bool IsKnown(std::string_view flag) const;
  // The upper-case ",FLAG," occurs in the upper-case copy: `spelling` is the
  // known flag at that place (at most 49 characters).
  bool FindOtherCase(std::string_view flag, std::string_view& spelling) const;
  // ",flag,<" occurs in the redundancy rules.
  bool HasRedundancyRule(std::string_view flag) const;
  // The same, giving the implied text after the pattern up to the next '>'
  // (at most 79 characters).
  bool FindRedundancyRule(std::string_view flag, std::string_view& implied) const;
  // ",flag,<" occurs in the replacements: the replacement up to the next '>'
  // (at most 79 characters, never past a CR or LF).
  bool FindReplacement(std::string_view flag, std::string_view& replacement) const;

 private:
  // An open-addressing table over views into the lists: a few hundred
  // short keys, looked up several times for every flag of every line.
  template <typename Value>
  class Index {
   public:
    // Inserts the key unless present; the value stays with the first insertion.
    Value& Insert(std::string_view key, bool& inserted);
    // Inline: it runs for every flag of every line.
    [[gnu::always_inline]] const Value* Find(std::string_view key) const {
      std::uint64_t hash = FlagKeyHash(key);
      const Slot* slots = slots_.data();
      for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Slot& slot = slots[i];
        if (!slot.used) return nullptr;
        if (slot.hash == hash && SameFlagKey(slot.key, key)) return &slot.value;
      }
    }

   private:
    struct Slot {
      std::uint64_t hash = 0;
      std::string_view key;
      Value value{};
      bool used = false;
    };
    void Grow();
    std::vector<Slot> slots_ = std::vector<Slot>(64);
    std::size_t mask_ = 63;  // slots_.size() - 1
    std::size_t count_ = 0;
  };

  void IndexRules(const std::string& text, bool replacements);
  bool FindRule(const std::string& text, bool replacements, std::string_view flag, std::string_view& value) const;
  bool FindOtherCaseOfLong(std::string_view flag, std::string_view& spelling) const;
  bool SearchOtherCase(std::string_view key, std::string_view& spelling) const;

  std::string known_;
  std::string redundancy_;
  std::string replacements_;
  std::string upper_;
  Index<FlagInfo> index_;
  Index<std::string_view> upperIndex_;  // upper-case piece -> spelling
};

// Compiles the flag control file (normally FLAGS.CTL) into QUICK.LST, written
// whole. When the control file cannot be read, QUICK.LST stays as it is.
void CompileFlagList(RunContext& ctx, const std::string& path);

// The three texts of QUICK.LST; false when the file is missing, shorter
// than three blocks, or a block has no terminator or does not begin with ",".
bool ReadQuickList(RunContext& ctx, std::string& known, std::string& redundancy, std::string& replacements);

// Loads QUICK.LST for a pass; nullptr (after a log line) when it is missing or
// damaged, in which case the pass leaves flags unchecked.
std::unique_ptr<FlagLookup> LoadFlagLookup(RunContext& ctx);
void FreeFlagLookup(std::unique_ptr<FlagLookup>& lookup);

// True when the stamps of FLAGS.CTL and QUICK.LST differ (or either is
// unreadable).
bool IsFlagCompileNeeded(RunContext& ctx);

// Gives QUICK.LST the time stamp of FLAGS.CTL.
void StampQuickList(RunContext& ctx);

// Start-up step when FLAGS or AUTO-FLAG is set: recompiles QUICK.LST when it
// is missing, damaged or its stamp differs from FLAGS.CTL's.
void RefreshFlagLookup(RunContext& ctx);

}  // namespace talven
