// Whole lines over a grid in memory, for the GIS outputs: the four triangles
// of isoliner's cells (its corners P1..P4 and centre M, see cell.cpp), cut
// once more with one tie rule, and joined by the grid's topology.
//
//   P4 ---- edge 2 ---- P3        edges, each from its fixed end:
//    | \              / |           0  P1 -> P2  (the row edge below)
//    |   diag 3  diag 2 |           1  P2 -> P3  (the column edge right)
// edge 3     M       edge 1         2  P4 -> P3  (the row edge above)
//    |   diag 0  diag 1 |           3  P1 -> P4  (the column edge left)
//    | /              \ |           4 + d  P_d -> M  (diagonal d, P1 = 0)
//   P1 ---- edge 0 ---- P2
//
// A point whose value equals the level counts as above it. A triangle
// (P_k, P_k+1, M) then has all three on one side (no segment) or one alone
// on its side, and its segment joins the crossings of the two edges that
// meet at that one, each strictly between a point below and one above (the
// end above included); so a crossing belongs to at most two segments, and
// lines never branch. Each crossing is interpolated in the working
// precision from its edge's fixed end and stored, and kept as the point of
// the line that reached it first. A segment runs with the values above on
// its right: in a triangle listed counter-clockwise, from the edge before
// the lone point to the edge after it when that point is above, the other
// way when below (and all turned where dx and dy differ in sign, which makes
// the listing clockwise).
//
// Where nodes lie on the level, a line can reach a point and go back the
// way it came (along a column of such nodes); that way out and back has no
// width and is cut away, as are points that repeat the one before.
//
// Joining streams row by row, as the cells come: a line's end on an edge
// that a later cell with data shares waits in a slot of that edge (the row
// edges above the row, the column edge right of the cell), where that cell
// always takes it; an end on the grid's border or beside a cell without
// data is final, and a line whose two ends are final, or that closes, is
// done. The levels go in groups, one thread a group, so the lines of a
// level never depend on the threads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "contour/cell.h"
#include "contour/engine.h"
#include "contour/engine_work.h"
#include "contour/run_memory.h"
#include "contour/run_rows.h"

namespace {

// The run's memory for the vectors of a run, so that tests can take it away:
// a failed allocation throws, and the run ends kNoMemory.
template <typename T>
struct EngineAllocator {
  using value_type = T;
  EngineAllocator() = default;
  template <typename U>
  explicit EngineAllocator(const EngineAllocator<U>&) {}
  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    void* const memory = TryAllocateRunMemory(count * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) { ReleaseRunMemory(memory); }
  friend bool operator==(const EngineAllocator&, const EngineAllocator&) { return true; }
};
template <typename T>
using Vector = std::vector<T, EngineAllocator<T>>;

struct Point {
  double x;
  double y;
};
bool Same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// Where a line's end waits: kFinal, kColumnEdge, or row edge slot i of the
// rows of one parity as RowEdge(i, j) makes it.
using Place = std::int64_t;
constexpr Place kFinal = -1;
constexpr Place kColumnEdge = -2;
Place RowEdge(std::int64_t i, std::int64_t j) { return i * 2 + (j & 1); }

// A line being joined: its points from the first are tail (last to first)
// then head.
struct Line {
  Vector<Point> head;
  Vector<Point> tail;  // nearest the head first
  Place headPlace = kFinal;
  Place tailPlace = kFinal;
  std::int64_t key = 0;  // the first of its pieces, in the order of cells
  std::size_t Size() const { return head.size() + tail.size(); }
  const Point& Last() const { return head.empty() ? tail.front() : head.back(); }
  const Point& First() const { return tail.empty() ? head.front() : tail.back(); }
  // The point before the last (after the first); requires Size() >= 2.
  const Point& BeforeLast() const {
    return head.size() >= 2 ? head[head.size() - 2] : head.size() == 1 ? tail.front() : tail[1];
  }
  const Point& AfterFirst() const {
    return tail.size() >= 2 ? tail[tail.size() - 2] : tail.size() == 1 ? head.front() : head[1];
  }
  // A point equal to the last is dropped, and one equal to the point before
  // the last takes the last away: a line that goes out and back the same
  // way (along a ridge whose nodes lie on the level) has no width there.
  void Append(const Point& p) {
    if (Size() >= 2 && Same(BeforeLast(), p)) {
      if (head.empty()) {
        tail.erase(tail.begin());
      } else {
        head.pop_back();
      }
    } else if (Size() == 0 || !Same(Last(), p)) {
      head.push_back(p);
    }
  }
  void Prepend(const Point& p) {
    if (Size() >= 2 && Same(AfterFirst(), p)) {
      if (tail.empty()) {
        head.erase(head.begin());
      } else {
        tail.pop_back();
      }
    } else if (Size() == 0 || !Same(First(), p)) {
      tail.push_back(p);
    }
  }
};

// A level's whole lines, in the order they were done.
struct LevelLines {
  struct Record {
    std::int64_t key;
    std::size_t first;
    std::size_t points;
    bool closed;
  };
  Vector<double> x;
  Vector<double> y;
  Vector<Record> records;
};

// An end waiting in a slot: line * 2, + 1 for its head.
constexpr std::int32_t kEmpty = -1;

struct LevelTrace {
  double level = 0;
  Vector<std::int32_t> rowEdges;  // slot RowEdge(i, j): the end waiting on row edge i of row j
  std::int32_t columnEdge = kEmpty;
  Vector<Line> lines;
  Vector<std::int32_t> freeLines;
  LevelLines* out = nullptr;

  std::int32_t& Slot(Place place) {
    return place == kColumnEdge ? columnEdge : rowEdges[static_cast<std::size_t>(place)];
  }
  std::int32_t Take(Place place) {
    std::int32_t& slot = Slot(place);
    const std::int32_t end = slot;
    slot = kEmpty;
    return end;
  }
  std::int32_t NewLine() {
    if (!freeLines.empty()) {
      const std::int32_t id = freeLines.back();
      freeLines.pop_back();
      return id;
    }
    lines.emplace_back();
    return static_cast<std::int32_t>(lines.size() - 1);
  }
  void Release(std::int32_t id) {
    Line& line = lines[static_cast<std::size_t>(id)];
    line.head.clear();
    line.tail.clear();
    freeLines.push_back(id);
  }
  // Sets where the line's head (or tail) waits.
  void Wait(std::int32_t id, bool head, Place place) {
    Line& line = lines[static_cast<std::size_t>(id)];
    (head ? line.headPlace : line.tailPlace) = place;
    if (place != kFinal) Slot(place) = id * 2 + (head ? 1 : 0);
  }
  // The line into the output where both its ends are final.
  void DoneIfFinal(std::int32_t id) {
    const Line& line = lines[static_cast<std::size_t>(id)];
    if (line.headPlace == kFinal && line.tailPlace == kFinal) Done(id, false);
  }
  void Done(std::int32_t id, bool closed) {
    Line& line = lines[static_cast<std::size_t>(id)];
    const std::int64_t key = line.key;
    const std::size_t first = out->x.size();
    for (std::size_t k = line.tail.size(); k-- > 0;) {
      out->x.push_back(line.tail[k].x);
      out->y.push_back(line.tail[k].y);
    }
    for (const Point& p : line.head) {
      out->x.push_back(p.x);
      out->y.push_back(p.y);
    }
    Release(id);
    std::size_t points = out->x.size() - first;
    if (closed) {
      const auto same = [&](std::size_t a, std::size_t b) {
        return out->x[first + a] == out->x[first + b] && out->y[first + a] == out->y[first + b];
      };
      // The closing point is put back below, once; where the ring goes out
      // and back through its first point, it starts one point on.
      std::size_t start = 0;
      while (points - start >= 2) {
        if (same(start, points - 1)) {
          --points;
        } else if (points - start >= 3 && same(start + 1, points - 1)) {
          ++start;
          --points;
        } else {
          break;
        }
      }
      if (start > 0) {
        std::copy(out->x.begin() + static_cast<std::ptrdiff_t>(first + start),
                  out->x.begin() + static_cast<std::ptrdiff_t>(first + points), out->x.begin() + static_cast<std::ptrdiff_t>(first));
        std::copy(out->y.begin() + static_cast<std::ptrdiff_t>(first + start),
                  out->y.begin() + static_cast<std::ptrdiff_t>(first + points), out->y.begin() + static_cast<std::ptrdiff_t>(first));
        points -= start;
      }
      out->x.resize(first + points);
      out->y.resize(first + points);
      if (points > 0) {
        out->x.push_back(out->x[first]);
        out->y.push_back(out->y[first]);
        ++points;
      }
    }
    // Fewer points have no length: a point, or a ring of two.
    if (points < (closed ? 4u : 2u)) {
      out->x.resize(first);
      out->y.resize(first);
      return;
    }
    out->records.push_back({key, first, points, closed});
  }
};

// One cell with data: P1..P4 and M as isoliner computes them, and whether
// the cells above and to the right have data (so that they take the ends
// left on those edges).
struct Cell {
  Vertex p[5];
  std::int64_t i;
  std::int64_t j;
  std::int64_t index;  // in row order, from 0
  bool aboveHasData;
  bool rightHasData;
};

constexpr int kEdgeFrom[8] = {0, 1, 3, 0, 0, 1, 2, 3};
constexpr int kEdgeTo[8] = {1, 2, 2, 3, 4, 4, 4, 4};

Point CrossingOf(const Cell& cell, int edge, double level) {
  const Vertex& a = cell.p[kEdgeFrom[edge]];
  const Vertex& b = cell.p[kEdgeTo[edge]];
  return {EdgeCrossingCoordinate(level, a.z, b.z, a.x, b.x), EdgeCrossingCoordinate(level, a.z, b.z, a.y, b.y)};
}

// A run of segments through the cell: the edges its points lie on, in
// order; the ends on cell edges, or around M closed.
struct Chain {
  int edges[6];
  int count;
  bool closed;
};

// The cell's chains at level (at most two; or one ring around M).
int ChainsOf(const Cell& cell, double level, bool turned, Chain (&chains)[2]) {
  int next[8];  // the edge each segment from an edge goes to
  std::fill(std::begin(next), std::end(next), -1);
  bool above[5];
  for (int k = 0; k < 5; ++k) above[k] = cell.p[k].z >= level;
  int segments = 0;
  for (int k = 0; k < 4; ++k) {
    const int a = k;
    const int b = (k + 1) % 4;
    if (above[a] == above[b] && above[b] == above[4]) continue;
    const int edge = k;       // a -> b
    const int toM = 4 + b;    // b -> M
    const int fromM = 4 + a;  // M -> a
    int before;
    int after;
    bool loneAbove;
    if (above[a] != above[b] && above[a] != above[4]) {
      before = fromM, after = edge, loneAbove = above[a];
    } else if (above[b] != above[a] && above[b] != above[4]) {
      before = edge, after = toM, loneAbove = above[b];
    } else {
      before = toM, after = fromM, loneAbove = above[4];
    }
    if (loneAbove == turned) std::swap(before, after);
    next[before] = after;
    ++segments;
  }
  int count = 0;
  for (int start = 0; start < 4; ++start) {
    if (next[start] < 0) continue;
    Chain& chain = chains[count++];
    chain.count = 0;
    chain.closed = false;
    int edge = start;
    chain.edges[chain.count++] = edge;
    do {
      edge = next[edge];
      chain.edges[chain.count++] = edge;
    } while (edge >= 4);
  }
  if (count == 0 && segments > 0) {  // every corner on one side, M alone
    Chain& chain = chains[count++];
    chain.count = 0;
    chain.closed = true;
    int edge = 4;
    do {
      chain.edges[chain.count++] = edge;
      edge = next[edge];
    } while (edge != 4);
  }
  return count;
}

// Joins a chain of the cell to the lines of trace. left: the end that waited
// on the cell's left edge, taken from its slot before the cell's chains
// could leave one on its right edge there.
void Join(LevelTrace& trace, const Cell& cell, const Chain& chain, int ordinal, std::int32_t& left) {
  const double level = trace.level;
  const std::int64_t key = cell.index * 2 + ordinal;
  if (chain.closed) {
    const std::int32_t id = trace.NewLine();
    Line& line = trace.lines[static_cast<std::size_t>(id)];
    line.key = key;
    for (int k = 0; k < chain.count; ++k) line.Append(CrossingOf(cell, chain.edges[k], level));
    trace.Done(id, true);
    return;
  }
  const int from = chain.edges[0];
  const int to = chain.edges[chain.count - 1];
  const auto waiting = [&](int edge) {
    if (edge == 0) return trace.Take(RowEdge(cell.i, cell.j - 1));
    if (edge == 3) return std::exchange(left, kEmpty);
    return kEmpty;
  };
  const auto placeOf = [&](int edge) -> Place {
    if (edge == 1 && cell.rightHasData) return kColumnEdge;
    if (edge == 2 && cell.aboveHasData) return RowEdge(cell.i, cell.j);
    return kFinal;
  };
  // The ends that wait: a head where this chain comes in, a tail where it
  // goes out (the values above lie on one side of both).
  const std::int32_t headEnd = waiting(from);
  const std::int32_t tailEnd = waiting(to);
  const int inner = chain.count - 2;
  const auto innerPoint = [&](int k) { return CrossingOf(cell, chain.edges[1 + k], level); };
  if (headEnd != kEmpty && tailEnd != kEmpty) {
    std::int32_t a = headEnd >> 1;
    std::int32_t b = tailEnd >> 1;
    for (int k = 0; k < inner; ++k) trace.lines[static_cast<std::size_t>(a)].Append(innerPoint(k));
    if (a == b) {
      trace.Done(a, true);
      return;
    }
    Line& lineA = trace.lines[static_cast<std::size_t>(a)];
    Line& lineB = trace.lines[static_cast<std::size_t>(b)];
    const std::int64_t merged = std::min(lineA.key, lineB.key);
    if (lineA.Size() >= lineB.Size()) {  // b after a
      for (std::size_t k = lineB.tail.size(); k-- > 0;) lineA.Append(lineB.tail[k]);
      for (const Point& p : lineB.head) lineA.Append(p);
      lineA.key = merged;
      const Place place = lineB.headPlace;
      trace.Release(b);
      trace.Wait(a, true, place);
      trace.DoneIfFinal(a);
    } else {  // a before b
      for (std::size_t k = lineA.head.size(); k-- > 0;) lineB.Prepend(lineA.head[k]);
      for (const Point& p : lineA.tail) lineB.Prepend(p);
      lineB.key = merged;
      const Place place = lineA.tailPlace;
      trace.Release(a);
      trace.Wait(b, false, place);
      trace.DoneIfFinal(b);
    }
    return;
  }
  if (headEnd != kEmpty) {
    const std::int32_t a = headEnd >> 1;
    Line& line = trace.lines[static_cast<std::size_t>(a)];
    for (int k = 0; k < inner; ++k) line.Append(innerPoint(k));
    line.Append(CrossingOf(cell, to, level));
    trace.Wait(a, true, placeOf(to));
    trace.DoneIfFinal(a);
    return;
  }
  if (tailEnd != kEmpty) {
    const std::int32_t b = tailEnd >> 1;
    Line& line = trace.lines[static_cast<std::size_t>(b)];
    for (int k = inner; k-- > 0;) line.Prepend(innerPoint(k));
    line.Prepend(CrossingOf(cell, from, level));
    trace.Wait(b, false, placeOf(from));
    trace.DoneIfFinal(b);
    return;
  }
  const std::int32_t id = trace.NewLine();
  Line& line = trace.lines[static_cast<std::size_t>(id)];
  line.key = key;
  line.headPlace = kFinal;
  line.tailPlace = kFinal;
  line.Append(CrossingOf(cell, from, level));
  for (int k = 0; k < inner; ++k) line.Append(innerPoint(k));
  line.Append(CrossingOf(cell, to, level));
  trace.Wait(id, false, placeOf(from));
  trace.Wait(id, true, placeOf(to));
  trace.DoneIfFinal(id);
}

struct LinesRun {
  const GridFrame& frame;
  const double* z;
  const LineSink& sink;
  std::vector<int> levelsOf;  // group g: levels levelsOf[g] .. levelsOf[g + 1] - 1
  const double* levels;
  bool turned;
  Vector<double> x;        // node I's x in slot I - 1
  Vector<double> centreX;  // of the cells whose right-hand nodes are I, slot I - 1
  std::vector<std::vector<LevelLines>> slots;

  LinesRun(const GridFrame& f, const double* values, const LineSink& s, const double* l)
      : frame(f), z(values), sink(s), levels(l) {}
};

bool HasData(const double* row, std::int64_t slot) { return std::isfinite(row[slot]); }

// Every row of the group's levels into their lines.
void TraceGroup(LinesRun& run, std::int64_t group, std::vector<LevelLines>& out, engine_work::Shared& shared) {
  const int first = run.levelsOf[static_cast<std::size_t>(group)];
  const int count = run.levelsOf[static_cast<std::size_t>(group) + 1] - first;
  const std::int64_t columns = run.frame.columns;
  const std::int64_t rows = run.frame.rows;
  std::vector<LevelTrace> traces(static_cast<std::size_t>(count));
  // The group's levels with values, ascending, for the levels within a cell.
  std::vector<std::pair<double, int>> sorted;
  for (int r = 0; r < count; ++r) {
    LevelTrace& trace = traces[static_cast<std::size_t>(r)];
    out[static_cast<std::size_t>(r)] = LevelLines{};
    trace.out = &out[static_cast<std::size_t>(r)];
    trace.level = run.levels[first + r];
    if (std::isnan(trace.level)) continue;
    trace.rowEdges.assign(static_cast<std::size_t>(2 * (columns + 1)), kEmpty);
    sorted.emplace_back(trace.level, r);
  }
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  if (n == 0) shared.progress.fetch_add(rows - 1, std::memory_order_relaxed);
  const double lowest = n > 0 ? sorted.front().first : 0;
  const double highest = n > 0 ? sorted.back().first : 0;
  for (std::int64_t j = 2; j <= rows && n > 0; ++j) {
    if (shared.stop.load(std::memory_order_relaxed)) return;
    const double* const below = run.z + (j - 2) * columns;
    const double* const here = below + columns;
    const double* const above = j < rows ? here + columns : nullptr;
    const Real6 yBelow = contour_rows::NodeCoordinate(run.frame.y0, j - 1, run.frame.dy);
    const Real6 yHere = contour_rows::NodeCoordinate(run.frame.y0, j, run.frame.dy);
    const double y[3] = {Real6ToDouble(yBelow), Real6ToDouble(yHere),
                         Real6ToDouble(CentreOf(yBelow, yBelow, yHere, yHere))};
    for (std::int64_t i = 2; i <= columns; ++i) {
      const std::int64_t s = i - 1;
      const double z1 = below[s - 1], z2 = below[s], z3 = here[s], z4 = here[s - 1];
      const double low = std::min({z1, z2, z3, z4});
      const double high = std::max({z1, z2, z3, z4});
      // Most cells reach none of the group's levels; a NaN fails the test
      // or is caught after it.
      if (!(high >= lowest && low < highest)) continue;
      if (!(std::isfinite(z1) && std::isfinite(z2) && std::isfinite(z3) && std::isfinite(z4))) continue;
      // The levels in (low, high]: those that some corner lies below and
      // some at or above.
      std::size_t k = static_cast<std::size_t>(
          std::upper_bound(sorted.begin(), sorted.end(), low, [](double v, const auto& e) { return v < e.first; }) -
          sorted.begin());
      if (k == n || sorted[k].first > high) continue;
      Cell cell;
      cell.p[0] = {run.x[s - 1], y[0], z1};
      cell.p[1] = {run.x[s], y[0], z2};
      cell.p[2] = {run.x[s], y[1], z3};
      cell.p[3] = {run.x[s - 1], y[1], z4};
      cell.p[4] = {run.centreX[s], y[2], CentreValue(z1, z2, z3, z4)};
      cell.i = i;
      cell.j = j;
      cell.index = (j - 2) * (columns - 1) + (i - 2);
      cell.aboveHasData = above != nullptr && HasData(above, s - 1) && HasData(above, s);
      cell.rightHasData = i < columns && HasData(below, s + 1) && HasData(here, s + 1);
      for (; k < n && sorted[k].first <= high; ++k) {
        LevelTrace& trace = traces[static_cast<std::size_t>(sorted[k].second)];
        Chain chains[2];
        const int chainCount = ChainsOf(cell, trace.level, run.turned, chains);
        std::int32_t left = trace.Take(kColumnEdge);
        for (int c = 0; c < chainCount; ++c) Join(trace, cell, chains[c], c, left);
      }
    }
    shared.progress.fetch_add(1, std::memory_order_relaxed);
  }
  for (LevelLines& lines : out) {
    std::sort(lines.records.begin(), lines.records.end(),
              [](const LevelLines::Record& a, const LevelLines::Record& b) { return a.key < b.key; });
  }
}

bool MakeGroup(void* context, std::int64_t group, int slot, engine_work::Shared& shared) {
  LinesRun& run = *static_cast<LinesRun*>(context);
  try {
    TraceGroup(run, group, run.slots[static_cast<std::size_t>(slot)], shared);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool HandGroup(void* context, std::int64_t group, int slot) {
  LinesRun& run = *static_cast<LinesRun*>(context);
  const int first = run.levelsOf[static_cast<std::size_t>(group)];
  std::vector<LevelLines>& out = run.slots[static_cast<std::size_t>(slot)];
  const int count = run.levelsOf[static_cast<std::size_t>(group) + 1] - first;
  for (int r = 0; r < count; ++r) {
    LevelLines& lines = out[static_cast<std::size_t>(r)];
    for (const LevelLines::Record& line : lines.records) {
      if (!run.sink.take(run.sink.context, first + r, &lines.x[line.first], &lines.y[line.first], line.points,
                         line.closed)) {
        return false;
      }
    }
    lines = LevelLines{};
  }
  return true;
}

}  // namespace

EngineEnd ContourLines(const GridFrame& frame, const double* z, const double* levels, int levelCount, int threads,
                       const LineSink& sink, const EngineCalls& calls) {
  if (frame.columns < 2 || frame.rows < 2 || levelCount <= 0) return EngineEnd::kWhole;
  const int workers = engine_work::WorkerCount(threads);
  LinesRun run(frame, z, sink, levels);
  const bool negativeX = FromReal6(frame.dx) < 0;
  const bool negativeY = FromReal6(frame.dy) < 0;
  run.turned = negativeX != negativeY;
  // Groups enough for every worker twice over; a group's sweep of the cells
  // costs the same for one level as for several.
  const int groupCount = std::min(levelCount, 2 * workers);
  const int slots = 2 * workers;
  try {
    for (int g = 0; g <= groupCount; ++g) {
      run.levelsOf.push_back(static_cast<int>(static_cast<std::int64_t>(levelCount) * g / groupCount));
    }
    const int mostLevels = (levelCount + groupCount - 1) / groupCount;
    run.slots.assign(static_cast<std::size_t>(slots), std::vector<LevelLines>(static_cast<std::size_t>(mostLevels)));
    run.x.resize(static_cast<std::size_t>(frame.columns));
    run.centreX.resize(static_cast<std::size_t>(frame.columns));
  } catch (const std::bad_alloc&) {
    return EngineEnd::kNoMemory;
  }
  Real6 left = kReal6Zero;
  for (std::int64_t i = 1; i <= frame.columns; ++i) {
    const Real6 x = contour_rows::NodeCoordinate(frame.x0, i, frame.dx);
    run.x[static_cast<std::size_t>(i - 1)] = Real6ToDouble(x);
    if (i > 1) run.centreX[static_cast<std::size_t>(i - 1)] = Real6ToDouble(CentreOf(left, x, x, left));
    left = x;
  }
  engine_work::OrderedWork work;
  work.context = &run;
  work.units = groupCount;
  work.slots = slots;
  work.progressTotal = static_cast<std::int64_t>(groupCount) * (frame.rows - 1);
  work.make = MakeGroup;
  work.hand = HandGroup;
  return engine_work::RunInOrder(work, workers, calls);
}
