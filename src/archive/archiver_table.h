// The ten archiver slots that COMPRESS.CTL fills.
#pragma once

#include <array>
#include <cstdint>

#include "base/fixed_text.h"

namespace talven {

struct ArchiverSlot {
  std::int16_t ExtractToMask = 0;
  std::int32_t IdentOffset = 0;
  FixedText<99> AddCommand;
  FixedText<99> ExtractCommand;
  FixedText<49> IdentSignature;
  char ExtensionLetter = '\0';
};

inline constexpr int kArchiverSlots = 10;
using ArchiverTable = std::array<ArchiverSlot, kArchiverSlots>;

}  // namespace talven
