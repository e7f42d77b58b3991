#include "segment/duplicate_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace talven {
namespace {

// Random keys, files of every size (so that the table grows, and is
// emptied with keys of earlier files still in its slots) agree with a
// plain set that is emptied for real.
TEST(DuplicateTable, AgreesWithAPlainSetAcrossGrowthAndFiles) {
  DuplicateTable table;
  std::set<std::int32_t> plain;
  std::uint32_t seed = 5;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int file = 0; file < 60; ++file) {
    table.clear();
    plain.clear();
    if (file % 7 == 3) table.reserve(next(3000));
    const std::uint32_t keys = file % 10 == 0 ? 5000 : next(300);
    // Few distinct values, so that keys come again within a file, and
    // negative ones as wrapped keys give.
    const std::uint32_t range = 2 * keys + 1;
    for (std::uint32_t i = 0; i < keys; ++i) {
      std::int32_t key = static_cast<std::int32_t>(next(range)) - static_cast<std::int32_t>(keys);
      ASSERT_EQ(table.contains(key), plain.count(key) == 1) << "file " << file << " key " << key;
      table.insert(key);
      plain.insert(key);
      ASSERT_EQ(table.size(), plain.size());
    }
    for (std::int32_t key = -static_cast<std::int32_t>(range); key <= static_cast<std::int32_t>(range); ++key)
      ASSERT_EQ(table.count(key), plain.count(key)) << "file " << file << " key " << key;
  }
}

}  // namespace
}  // namespace talven
