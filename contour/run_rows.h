// The contour run's rows and cells, shared by the run's own loop and the
// threads that make the cells of blocks of rows: the coordinates, the levels
// and where a value lies among them, and the cells of a row handed to a
// sink that takes their lines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "contour/cell.h"
#include "contour/contour.h"
#include "contour/run_memory.h"

namespace contour_rows {

// count objects of T in run memory, value-initialised, destroyed in order.
template <typename T>
class RunArray {
 public:
  explicit RunArray(std::size_t count)
      : count_(count), items_(static_cast<T*>(AllocateRunMemory(count * sizeof(T)))) {
    for (std::size_t k = 0; k < count_; ++k) new (items_ + k) T();
  }
  RunArray(const RunArray&) = delete;
  RunArray& operator=(const RunArray&) = delete;
  ~RunArray() {
    for (std::size_t k = 0; k < count_; ++k) items_[k].~T();
    ReleaseRunMemory(items_);
  }
  T& operator[](std::size_t k) { return items_[k]; }

 private:
  std::size_t count_;
  T* items_;
};

// origin + index * step in the working precision, stored.
inline Real6 NodeCoordinate(Real6 origin, std::int64_t index, Real6 step) {
  return ToReal6(FromReal6(origin) + static_cast<long double>(index) * FromReal6(step));
}

// A stored coordinate and the text it has in a segment line.
struct Coordinate {
  double value;
  FieldText text;
};

inline Coordinate CoordinateOf(Real6 stored) {
  const double value = Real6ToDouble(stored);
  return {value, FieldTextOf(value)};
}

// The x of the grid's columns, kept for the whole run. Slot I - 1 is node I;
// centre and mirroredCentre of slot I - 1 belong to the cell whose
// right-hand nodes are I.
struct Columns {
  Coordinate x[kMaxRowNodes];
  Coordinate mirrored[kMaxRowNodes];
  Coordinate centre[kMaxRowNodes];
  Coordinate mirroredCentre[kMaxRowNodes];
  bool clearOfZero[kMaxRowNodes];  // ClearOfZero of every two of both nodes' x and the centre's
};

// The y of row j, of row j - 1 and of the centres of its cells.
struct RowCoordinates {
  Coordinate below;
  Coordinate here;
  Coordinate centre;
  bool clearOfZero;  // ClearOfZero of every two of both rows' y and the centres'
};

// The x of nodes firstNode .. firstNode + nodes - 1 (nodes at most
// kMaxRowNodes) in slots 0 .. nodes - 1, with the centres of the cells
// between them.
inline void FillColumns(Columns& c, Real6 x0, Real6 dx, std::int64_t firstNode, int nodes) {
  Real6 left = kReal6Zero;
  for (int s = 0; s < nodes; ++s) {
    const Real6 x = NodeCoordinate(x0, firstNode + s, dx);
    c.x[s] = CoordinateOf(x);
    c.mirrored[s] = CoordinateOf(MirroredX(x));
    if (s > 0) {
      const Real6 centre = CentreOf(left, x, x, left);  // P1..P4 of the cell
      c.centre[s] = CoordinateOf(centre);
      c.mirroredCentre[s] = CoordinateOf(MirroredX(centre));
      c.clearOfZero[s] = ClearOfZero(c.x[s - 1].value, c.x[s].value) &&
                         ClearOfZero(c.x[s - 1].value, c.centre[s].value) &&
                         ClearOfZero(c.x[s].value, c.centre[s].value);
    }
    left = x;
  }
}

inline RowCoordinates ComputeRow(Real6 y0, Real6 dy, std::int64_t j) {
  const Real6 below = NodeCoordinate(y0, j - 1, dy);
  const Real6 here = NodeCoordinate(y0, j, dy);
  RowCoordinates y{CoordinateOf(below), CoordinateOf(here), CoordinateOf(CentreOf(below, below, here, here)), false};
  y.clearOfZero = ClearOfZero(y.below.value, y.here.value) && ClearOfZero(y.below.value, y.centre.value) &&
                  ClearOfZero(y.here.value, y.centre.value);
  return y;
}

inline RowCoordinates ComputeRow(const ContourJob& s, int j) { return ComputeRow(s.Y0, s.Dy, j); }

// The levels in ascending order, for counting the levels below a value
// and at or below it. Where the levels are evenly spaced, as they are made,
// one product finds the count to within one, which a compare or two then
// makes exact; any other spacing only takes more compares.
struct LevelRanks {
  int count = 0;
  double sorted[kMaxLevels] = {};
  std::uint32_t smallest[kMaxLevels + 1] = {};  // [k]: bits r - 1 of the levels of the k smallest values
  double origin = 0;                            // the smallest value
  double scale = 0;                             // (count - 1) over the span of the values, or 0
};

inline LevelRanks RanksOf(const double* levelValues, int count) {
  int slots[kMaxLevels];
  for (int k = 0; k < count; ++k) slots[k] = k;
  std::sort(slots, slots + count, [&](int a, int b) { return levelValues[a] < levelValues[b]; });
  LevelRanks ranks;
  ranks.count = count;
  for (int k = 0; k < count; ++k) {
    ranks.sorted[k] = levelValues[slots[k]];
    ranks.smallest[k + 1] = ranks.smallest[k] | (std::uint32_t{1} << slots[k]);
  }
  if (count > 1) {
    ranks.origin = ranks.sorted[0];
    const double span = ranks.sorted[count - 1] - ranks.sorted[0];
    if (span > 0 && std::isfinite(span)) ranks.scale = (count - 1) / span;
  }
  return ranks;
}

// Where a value lies among the levels: how many are below it and how many
// at or below it.
struct Rank {
  std::uint8_t below;
  std::uint8_t atMost;
};

inline Rank RankOf(const LevelRanks& ranks, double z) {
  const int n = ranks.count;
  // The estimate is kept within [0, n] before it becomes an integer.
  const double estimate = std::clamp((z - ranks.origin) * ranks.scale + 1, 0.0, static_cast<double>(n));
  int below = static_cast<int>(estimate);
  while (below > 0 && ranks.sorted[below - 1] >= z) --below;
  while (below < n && ranks.sorted[below] < z) ++below;
  int atMost = below;
  while (atMost < n && ranks.sorted[atMost] <= z) ++atMost;
  return {static_cast<std::uint8_t>(below), static_cast<std::uint8_t>(atMost)};
}

// The rank of a node without data (NaN), which RankOf must never see: a
// cell with such a corner reaches no level (see ContourCells).
inline constexpr Rank kNoDataRank = {0xFF, 0};
inline Rank RankOrNoData(const LevelRanks& ranks, double z) {
  return std::isfinite(z) ? RankOf(ranks, z) : kNoDataRank;
}

// What making cells needs of a run, fixed once the files are open. Levels
// are 0-based here: slot r - 1 is level r.
struct CellWork {
  bool mirror = false;
  double levelValues[kMaxLevels] = {};  // stored
  LevelRanks levelRanks;
  const Columns* columns = nullptr;  // in run memory, as the stack may be small
};

// The two rows a row's cells are made of: below (row j - 1) and here (row
// j), node I in slot I - 1, each value with its rank among the levels.
struct RowPair {
  double* below;
  double* here;
  Rank* belowRanks;
  Rank* hereRanks;
};

// A sink takes the lines of one cell at its levels, in level order:
//   bool Takes(std::uint32_t levelSet): whether it can take the cell's lines
//     at the levels of the set (bits r - 1) now;
//   bool Append(int r, const PreparedCell&, const double& level, bool mirror):
//     false when a write failed.

// Every level of the cell whose right-hand nodes are in slot, of rows y,
// with the values z of P1..P4 and within its levels; false when the sink
// failed.
template <typename Sink>
bool ContourCell(const CellWork& work, const RowCoordinates& y, const double (&z)[4], std::size_t slot,
                 std::uint32_t within, Sink& sink) {
  const bool mirror = work.mirror;
  const Columns& c = *work.columns;
  const std::size_t left = slot - 1;
  const Coordinate* const xs[5] = {&c.x[left], &c.x[slot], &c.x[slot], &c.x[left], &c.centre[slot]};
  const Coordinate* const ys[5] = {&y.below, &y.below, &y.here, &y.here, &y.centre};
  PreparedCell cell;
  for (int k = 0; k < 5; ++k) {
    cell.pass[0][k] = {xs[k]->value, ys[k]->value, k < 4 ? z[k] : 0};
    cell.xText[0][k] = &xs[k]->text;
    cell.yText[k] = &ys[k]->text;
  }
  if (mirror) {
    const Coordinate* const mirrored[5] = {&c.mirrored[left], &c.mirrored[slot], &c.mirrored[slot],
                                           &c.mirrored[left], &c.mirroredCentre[slot]};
    for (int k = 0; k < 5; ++k) {
      cell.pass[1][k].x = mirrored[k]->value;
      cell.xText[1][k] = &mirrored[k]->text;
    }
  }
  CompleteCellPasses(cell, mirror);
  cell.clearOfZero = c.clearOfZero[slot] & y.clearOfZero;
  for (std::uint32_t left = within; left != 0; left &= left - 1) {
    const int r = __builtin_ctz(left);  // in level order
    if (!sink.Append(r, cell, work.levelValues[r], mirror)) return false;
  }
  return true;
}

// The cells whose right-hand nodes are from .. to (2 or more), every node
// up to to being in rows, into sink; returns to + 1, or the right-hand node
// of the cell the sink failed in or could not take. The levels of all of
// them are found first, and only the cells that some level reaches are
// visited, in order. The levels within [zMin, zMax] of a cell are those in
// places from the number below zMin (the least of its corners' numbers
// below) to the number at or below zMax (the greatest of theirs), as
// LevelWithinCell decides.
// With skipNoData, a cell with a corner of kNoDataRank reaches no level.
template <bool skipNoData = false, typename Sink>
int ContourCells(const CellWork& work, const RowCoordinates& y, const RowPair& rows, int from, int to, Sink& sink) {
  std::uint16_t reached[kMaxRowNodes];
  std::uint32_t levelSets[kMaxRowNodes];  // of the cells reached: the levels within each
  int count = 0;
  const LevelRanks& ranks = work.levelRanks;
  for (int i = from; i <= to; ++i) {
    const std::size_t slot = static_cast<std::size_t>(i - 1);
    const Rank r1 = rows.belowRanks[slot - 1], r2 = rows.belowRanks[slot], r3 = rows.hereRanks[slot],
               r4 = rows.hereRanks[slot - 1];
    const int low = std::min({r1.below, r2.below, r3.below, r4.below});
    const int high = std::max({r1.atMost, r2.atMost, r3.atMost, r4.atMost});
    std::uint32_t within = high > low ? ranks.smallest[high] & ~ranks.smallest[low] : 0;
    if constexpr (skipNoData) {
      if (((r1.below | r2.below | r3.below | r4.below) & 0x80) != 0) within = 0;
    }
    reached[count] = static_cast<std::uint16_t>(i);
    levelSets[count] = within;
    count += within != 0;  // most cells: none
  }
  for (int k = 0; k < count; ++k) {
    const std::size_t slot = static_cast<std::size_t>(reached[k] - 1);
    if (!sink.Takes(levelSets[k])) return reached[k];
    const double z[4] = {rows.below[slot - 1], rows.below[slot], rows.here[slot], rows.here[slot - 1]};
    if (!ContourCell(work, y, z, slot, levelSets[k], sink)) return reached[k];
  }
  return to + 1;
}

}  // namespace contour_rows
