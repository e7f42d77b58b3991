// The difference algorithm of O(ND) time in its linear-space form: the
// middle snake of the shortest edit script is found by searching from both
// ends at once, and the two halves of the box it splits are solved in turn.
// Lines found in only one of the sequences are taken out first: they are
// edits whatever the answer, and without them the searches are short.
// The oracle is the plain longest-common-subsequence table of
// common_lines_test.cpp.
#include "diff/common_lines.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace talven {

namespace {

using Index = std::ptrdiff_t;

class Search {
 public:
  Search(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, char* dropA, char* addB,
         const CommonLinesBounds& bounds)
      : a_(a.data()),
        b_(b.data()),
        n_(static_cast<Index>(a.size())),
        m_(static_cast<Index>(b.size())),
        dropA_(dropA),
        addB_(addB),
        costLimit_(static_cast<Index>(std::max<std::size_t>(bounds.costLimit, 1))),
        budget_(bounds.budget),
        // Diagonals run from -m to n, and each search looks one beyond.
        forward_(static_cast<std::size_t>(n_ + m_ + 3)),
        backward_(static_cast<std::size_t>(n_ + m_ + 3)),
        offset_(m_ + 1) {}

  bool Run() {
    std::vector<Box> todo = {{0, n_, 0, m_}};
    while (!todo.empty()) {
      Box box = todo.back();
      todo.pop_back();
      // Equal lines at either end are common.
      const Index size = box.xlim - box.xoff;
      while (box.xoff < box.xlim && box.yoff < box.ylim && a_[box.xoff] == b_[box.yoff]) ++box.xoff, ++box.yoff;
      while (box.xoff < box.xlim && box.yoff < box.ylim && a_[box.xlim - 1] == b_[box.ylim - 1]) --box.xlim, --box.ylim;
      steps_ += static_cast<std::uint64_t>(size - (box.xlim - box.xoff));
      if (steps_ > budget_) return false;
      if (box.xoff == box.xlim) {
        for (Index y = box.yoff; y < box.ylim; ++y) addB_[y] = 1;
        continue;
      }
      if (box.yoff == box.ylim) {
        for (Index x = box.xoff; x < box.xlim; ++x) dropA_[x] = 1;
        continue;
      }
      Point split = Middle(box);
      if (steps_ > budget_) return false;
      // The split lies in the box and leaves less on each side than the
      // whole; a box whose ends differ can always lose its first line.
      split.x = std::clamp(split.x, box.xoff, box.xlim);
      split.y = std::clamp(split.y, box.yoff, box.ylim);
      if ((split.x == box.xoff && split.y == box.yoff) || (split.x == box.xlim && split.y == box.ylim)) {
        split = {box.xoff + 1, box.yoff};
      }
      todo.push_back({split.x, box.xlim, split.y, box.ylim});
      todo.push_back({box.xoff, split.x, box.yoff, split.y});
    }
    return true;
  }

 private:
  struct Box {
    Index xoff, xlim, yoff, ylim;
  };
  struct Point {
    Index x, y;
  };

  // A point on a shortest path through the box (x - y is its diagonal):
  // where the furthest-reaching paths from the top left and from the
  // bottom right first overlap. Past the cost limit, the point of the
  // search that got furthest.
  Point Middle(const Box& box) {
    const Index xoff = box.xoff, xlim = box.xlim, yoff = box.yoff, ylim = box.ylim;
    const Index dmin = xoff - ylim, dmax = xlim - yoff;
    const Index fmid = xoff - yoff, bmid = xlim - ylim;
    const bool odd = ((fmid - bmid) & 1) != 0;
    Index* fd = forward_.data() + offset_;   // per diagonal: the furthest x from the top left
    Index* bd = backward_.data() + offset_;  // per diagonal: the smallest x from the bottom right
    constexpr Index kFar = std::numeric_limits<Index>::max();
    Index fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    fd[fmid] = xoff;
    bd[bmid] = xlim;
    for (Index cost = 1;; ++cost) {
      // One more edit from the top left, on every other diagonal; at the
      // box's edge the range of diagonals turns back inward.
      if (fmin > dmin) {
        fd[--fmin - 1] = -1;
      } else {
        ++fmin;
      }
      if (fmax < dmax) {
        fd[++fmax + 1] = -1;
      } else {
        --fmax;
      }
      for (Index k = fmax; k >= fmin; k -= 2) {
        const Index below = fd[k - 1], above = fd[k + 1];
        Index x = below >= above ? below + 1 : above;
        Index y = x - k;
        const Index start = x;
        while (x < xlim && y < ylim && a_[x] == b_[y]) ++x, ++y;
        steps_ += static_cast<std::uint64_t>(x - start) + 1;
        fd[k] = x;
        if (odd && bmin <= k && k <= bmax && bd[k] <= x) return {x, y};
      }
      // And one more from the bottom right.
      if (bmin > dmin) {
        bd[--bmin - 1] = kFar;
      } else {
        ++bmin;
      }
      if (bmax < dmax) {
        bd[++bmax + 1] = kFar;
      } else {
        --bmax;
      }
      for (Index k = bmax; k >= bmin; k -= 2) {
        const Index below = bd[k - 1], above = bd[k + 1];
        Index x = below < above ? below : above - 1;
        Index y = x - k;
        const Index start = x;
        while (x > xoff && y > yoff && a_[x - 1] == b_[y - 1]) --x, --y;
        steps_ += static_cast<std::uint64_t>(start - x) + 1;
        bd[k] = x;
        if (!odd && fmin <= k && k <= fmax && x <= fd[k]) return {x, y};
      }
      if (steps_ > budget_) return {xoff, yoff};
      if (cost >= costLimit_) return Furthest(box, fmin, fmax, bmin, bmax);
    }
  }

  // Of the points the two searches have reached, the one that got furthest
  // from its own corner.
  Point Furthest(const Box& box, Index fmin, Index fmax, Index bmin, Index bmax) const {
    const Index* fd = forward_.data() + offset_;
    const Index* bd = backward_.data() + offset_;
    Point best{box.xoff, box.yoff};
    Index bestGain = -1;
    for (Index k = fmax; k >= fmin; k -= 2) {
      Index x = std::min(fd[k], box.xlim), y = x - k;
      if (y > box.ylim) x = box.ylim + k, y = box.ylim;
      if (x + y - box.xoff - box.yoff > bestGain) best = {x, y}, bestGain = x + y - box.xoff - box.yoff;
    }
    for (Index k = bmax; k >= bmin; k -= 2) {
      Index x = std::max(bd[k], box.xoff), y = x - k;
      if (y < box.yoff) x = box.yoff + k, y = box.yoff;
      if (box.xlim + box.ylim - x - y > bestGain) best = {x, y}, bestGain = box.xlim + box.ylim - x - y;
    }
    return best;
  }

  const std::uint32_t* a_;
  const std::uint32_t* b_;
  Index n_, m_;
  char* dropA_;
  char* addB_;
  Index costLimit_;
  std::uint64_t budget_;
  std::uint64_t steps_ = 0;
  std::vector<Index> forward_, backward_;
  Index offset_;
};

}  // namespace

bool FindCommonLines(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::vector<char>& dropA,
                     std::vector<char>& addB, const CommonLinesBounds& bounds) {
  dropA.assign(a.size(), 0);
  addB.assign(b.size(), 0);
  std::uint32_t top = 0;
  for (std::uint32_t id : a) top = std::max(top, id);
  for (std::uint32_t id : b) top = std::max(top, id);
  std::vector<char> inA(std::size_t{top} + 1, 0), inB(std::size_t{top} + 1, 0);
  for (std::uint32_t id : a) inA[id] = 1;
  for (std::uint32_t id : b) inB[id] = 1;
  // The lines both sequences hold, and where each stands.
  std::vector<std::uint32_t> sharedA, sharedB;
  std::vector<std::size_t> atA, atB;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (inB[a[i]]) {
      sharedA.push_back(a[i]);
      atA.push_back(i);
    } else {
      dropA[i] = 1;
    }
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (inA[b[j]]) {
      sharedB.push_back(b[j]);
      atB.push_back(j);
    } else {
      addB[j] = 1;
    }
  }
  std::vector<char> dropShared(sharedA.size(), 0), addShared(sharedB.size(), 0);
  Search search(sharedA, sharedB, dropShared.data(), addShared.data(), bounds);
  if (!search.Run()) return false;
  for (std::size_t i = 0; i < sharedA.size(); ++i)
    if (dropShared[i]) dropA[atA[i]] = 1;
  for (std::size_t j = 0; j < sharedB.size(); ++j)
    if (addShared[j]) addB[atB[j]] = 1;
  return true;
}

}  // namespace talven
