// Times in the report files: ISO 8601 with the UTC offset,
// "2027-01-04T06:30:00+01:00", so that a reader elsewhere knows the moment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace talven {

std::string IsoTime(const LocalTime& time);

// The moment a time written as IsoTime writes it (or ending in "Z" for UTC)
// stands for, in seconds since 1970-01-01 UTC; nullopt for any other text.
std::optional<std::int64_t> IsoTimeSeconds(std::string_view text);

}  // namespace talven
