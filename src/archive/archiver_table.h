// The ten archiver slots that COMPRESS.CTL fills.
#pragma once

#include <array>
#include <cstdint>

#include "base/fixed_text.h"

namespace talven {

struct ArchiverSlot {
  std::int16_t ExtractToMask = 0;
  std::int32_t IdentOffset = 0;
  // Whole up to the 253 characters of a COMPRESS.CTL line piece: a longer
  // template is refused, never cut.
  FixedText<253> AddCommand;
  FixedText<253> ExtractCommand;
  FixedText<49> IdentSignature;
  char ExtensionLetter = '\0';
};

inline constexpr int kArchiverSlots = 10;
using ArchiverTable = std::array<ArchiverSlot, kArchiverSlots>;

}  // namespace talven
