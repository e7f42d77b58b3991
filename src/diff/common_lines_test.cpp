/*
 * Runs FindCommonLines on generated sequences and checks the marks it returns by removing the
 * marked elements and comparing what is left of both sides. A quadratic table gives the true
 * longest length: the result must equal it when the bounds are out of reach and may not exceed it
 * under a small cost limit. The last test covers the budget running out.
 */
#include "diff/common_lines.h"

#include <gtest/gtest.h>

#include <random>

namespace talven {
namespace {

using Ids = std::vector<std::uint32_t>;

// The length of a longest common subsequence, by the plain table.
std::size_t LongestCommon(const Ids& a, const Ids& b) {
  // The extra row and column stay 0 and stand for an empty rest, so the backward loops read only
  // finished cells; an empty sequence gives 0.
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
  return t[0][0];
}

Ids Kept(const Ids& s, const std::vector<char>& gone) {
  Ids out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!gone[i]) out.push_back(s[i]);
  return out;
}

// No step count can exceed the largest 64-bit value, whereas the default budget of 0 would fail at
// the first step.
CommonLinesBounds Unbounded() { return {1u << 30, ~std::uint64_t{0}}; }

TEST(FindCommonLines, FindsALongestCommonSubsequence) {
  std::mt19937 random(1903);
  for (int round = 0; round < 3000; ++round) {
    // Few distinct values, so that equal lines repeat near and far.
    std::uniform_int_distribution<int> length(0, 40), alphabet(1, 8);
    int letters = alphabet(random);
    std::uniform_int_distribution<std::uint32_t> value(0, static_cast<std::uint32_t>(letters));
    Ids a(static_cast<std::size_t>(length(random))), b;
    for (auto& v : a) v = value(random);
    if (round % 3 == 0) {
      b = a;  // an edited copy: a few changes in long common runs
      // Overwrites one to six elements at multiples of 7, wrapped by the length; an empty copy
      // must skip the modulo.
      for (int k = length(random) / 8; k >= 0 && !b.empty(); --k)
        b[static_cast<std::size_t>(k * 7) % b.size()] = value(random);
      if (round % 2) b.insert(b.begin() + static_cast<long>(b.size() / 2), a.begin(), a.end());
    } else {
      b.resize(static_cast<std::size_t>(length(random)));
      for (auto& v : b) v = value(random);
    }
    std::vector<char> dropA, addB;
    ASSERT_TRUE(FindCommonLines(a, b, dropA, addB, Unbounded()));
    ASSERT_EQ(dropA.size(), a.size());
    ASSERT_EQ(addB.size(), b.size());
    Ids left = Kept(a, dropA);
    ASSERT_EQ(left, Kept(b, addB)) << "round " << round;
    // Equal remainders alone would also pass if everything were dropped; the length rules that
    // out.
    ASSERT_EQ(left.size(), LongestCommon(a, b)) << "round " << round;
  }
}

TEST(FindCommonLines, PastTheCostLimitStillACommonSubsequence) {
  std::mt19937 random(77);
  for (int round = 0; round < 500; ++round) {
    std::uniform_int_distribution<std::uint32_t> value(0, 5);
    Ids a(200), b(230);
    for (auto& v : a) v = value(random);
    for (auto& v : b) v = value(random);
    std::vector<char> dropA, addB;
    ASSERT_TRUE(FindCommonLines(a, b, dropA, addB, {static_cast<std::size_t>(1 + round % 4), ~std::uint64_t{0}}));
    Ids left = Kept(a, dropA);
    ASSERT_EQ(left, Kept(b, addB)) << "round " << round;
    EXPECT_LE(left.size(), LongestCommon(a, b));
  }
}

TEST(FindCommonLines, GivesUpWhenTheBudgetRunsOut) {
  Ids a, b;
  // The sequences cycle 0,1,2 and 0,2,1, so no element is taken out before the search.
  for (std::uint32_t k = 0; k < 2000; ++k) a.push_back(k % 3), b.push_back((k * 2) % 3);
  std::vector<char> dropA, addB;
  EXPECT_FALSE(FindCommonLines(a, b, dropA, addB, {1u << 20, 1000}));
  EXPECT_TRUE(FindCommonLines(a, b, dropA, addB, {1u << 20, ~std::uint64_t{0}}));
  EXPECT_EQ(Kept(a, dropA), Kept(b, addB));
}

}  // namespace
}  // namespace talven
