// Code page 437, the character set of FidoNet nodelists, and UTF-8: the
// reports (TALVEN.JSON, the week's page) show a nodelist's bytes above 127
// as the characters they stand for.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace talven {

// The characters of code page 437 from 0x80 to 0xFF.
extern const std::array<char16_t, 128> kCodePage437High;

// Appends the UTF-8 bytes of code point `cp`.
void AppendUtf8(std::string& out, std::uint32_t cp);

}  // namespace talven
