// Band polygons by the boundary of each band.
//
// Every cell is split as the run splits it (cell.cpp): triangles (P_k,
// P_k+1, M) around the centre M, the mean of the corners. A point lies in
// band b when b levels are at or below its value, so a node equal to a
// level is above it. Within a triangle the band's boundary is made of the
// contour segments at its two levels and, where the cell has no neighbour
// with data, the part of the cell edge inside the band. Each is a directed
// edge with the band on its left, between vertices named by the grid: a
// node, a centre, or the crossing of one triangle edge at one of the band's
// two levels (a crossing at a node that equals the level is that node).
// Edges inside the band are never made: an edge between two triangles with
// data lies on a band's boundary only where it is the contour itself. What
// the tie rule leaves of zero width (an edge whose both ends equal a level,
// with the band on both sides) comes as an edge and its reverse, which
// cancel. The rest joins into rings by vertex name: counter-clockwise outer
// rings, clockwise holes. Where one vertex starts two edges (rings touching
// at a node) a ring goes on along the band's sector it came in by, and a
// ring that still passes a vertex twice (a hole touching its outer ring)
// is split there, so that every ring is simple, as GEOS asks.
#include "contour/bands.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "contour/cell.h"
#include "contour/pipeline.h"
#include "real6/stored_double.h"

namespace {

// A vertex's name: (location << 4) | (kind << 1) | level bit. The location
// is a node's index j * columns + i; an edge or centre takes the index of
// the node named below.
using VertexKey = std::uint64_t;
enum VertexKind : unsigned {
  kNode = 0,
  kCentre = 1,      // of the cell whose upper right node is the location
  kRowEdge = 2,     // the edge from node (i - 1, j) to the location (i, j)
  kColumnEdge = 3,  // the edge from node (i, j - 1) to the location (i, j)
  kDiagonal = 4,    // + d: corner d of the cell at the location to its centre
};
constexpr unsigned kLowLevel = 0;  // the band's lower level's crossing
constexpr unsigned kHighLevel = 1;

VertexKey KeyOf(std::int64_t location, unsigned kind, unsigned level = 0) {
  return static_cast<VertexKey>(location) << 4 | kind << 1 | level;
}

// What the bands are cut from: per cell the range of its corners' ranks (how
// many levels lie at or below each) and which edges lie on the border of
// the data.
struct CellRange {
  std::uint32_t lowest;   // the least rank of its corners
  std::uint32_t highest;  // the greatest
  std::uint8_t flags;     // kHasData, and bit k: edge k (P_k to P_k+1) has no cell with data beyond it
};
constexpr std::uint8_t kHasData = 0x80;
constexpr std::uint8_t kBorderEdges = 0x0F;

struct BandGrid {
  const double* z = nullptr;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  const double* levels = nullptr;
  int levelCount = 0;
  bool flip = false;                     // the frame turns the grid's counter-clockwise into clockwise
  std::vector<double> x, y;              // stored node coordinates
  std::vector<double> centreX, centreY;  // of the cells whose right-hand (upper) nodes are i (j)
  std::vector<CellRange> cells;          // at j * columns + i, the cell's upper right node
  std::vector<std::uint32_t> rowLowest;  // the ranks of each row of cells
  std::vector<std::uint32_t> rowHighest;
};

std::uint32_t RankOf(const double* levels, int count, double value) {
  return static_cast<std::uint32_t>(std::upper_bound(levels, levels + count, value) - levels);
}

double NodeCoordinateOf(Real6 origin, std::int64_t index, Real6 step) {
  return StoredDouble(FromReal6(origin) + static_cast<long double>(index) * FromReal6(step));
}

bool CellHasData(const BandGrid& g, std::int64_t i, std::int64_t j) {
  if (i < 1 || j < 1 || i >= g.columns || j >= g.rows) return false;
  return (g.cells[static_cast<std::size_t>(j * g.columns + i)].flags & kHasData) != 0;
}

void PrepareGrid(const GridFrame& frame, const double* z, const double* levels, int levelCount, BandGrid& g) {
  g.z = z;
  g.columns = frame.columns;
  g.rows = frame.rows;
  g.levels = levels;
  g.levelCount = levelCount;
  g.flip = (FromReal6(frame.dx) < 0) != (FromReal6(frame.dy) < 0);
  const auto columns = static_cast<std::size_t>(g.columns);
  const auto rows = static_cast<std::size_t>(g.rows);
  g.x.resize(columns);
  g.y.resize(rows);
  g.centreX.assign(columns, 0);
  g.centreY.assign(rows, 0);
  for (std::size_t i = 0; i < columns; ++i)
    g.x[i] = NodeCoordinateOf(frame.x0, static_cast<std::int64_t>(i) + 1, frame.dx);
  for (std::size_t j = 0; j < rows; ++j)
    g.y[j] = NodeCoordinateOf(frame.y0, static_cast<std::int64_t>(j) + 1, frame.dy);
  for (std::size_t i = 1; i < columns; ++i) g.centreX[i] = CentreValue(g.x[i - 1], g.x[i], g.x[i], g.x[i - 1]);
  for (std::size_t j = 1; j < rows; ++j) g.centreY[j] = CentreValue(g.y[j - 1], g.y[j - 1], g.y[j], g.y[j]);

  // The ranks of two rows at a time: the cells keep only their range, and
  // a band's cells find their corners' ranks again within it.
  std::vector<std::uint32_t> below(columns);
  std::vector<std::uint32_t> here(columns);
  auto ranks = [&](std::size_t j, std::vector<std::uint32_t>& out) {
    for (std::size_t i = 0; i < columns; ++i) {
      const double value = z[j * columns + i];
      out[i] = std::isnan(value) ? 0 : RankOf(levels, levelCount, value);
    }
  };
  g.cells.assign(columns * rows, CellRange{0, 0, 0});
  ranks(0, here);
  for (std::size_t j = 1; j < rows; ++j) {
    std::swap(below, here);
    ranks(j, here);
    for (std::size_t i = 1; i < columns; ++i) {
      if (std::isnan(z[(j - 1) * columns + i - 1]) || std::isnan(z[(j - 1) * columns + i]) ||
          std::isnan(z[j * columns + i]) || std::isnan(z[j * columns + i - 1])) {
        continue;
      }
      CellRange& cell = g.cells[j * columns + i];
      cell.flags = kHasData;
      cell.lowest = std::min({below[i - 1], below[i], here[i], here[i - 1]});
      cell.highest = std::max({below[i - 1], below[i], here[i], here[i - 1]});
    }
  }
  g.rowLowest.assign(rows, UINT32_MAX);
  g.rowHighest.assign(rows, 0);
  for (std::int64_t j = 1; j < g.rows; ++j) {
    for (std::int64_t i = 1; i < g.columns; ++i) {
      CellRange& cell = g.cells[static_cast<std::size_t>(j * g.columns + i)];
      if ((cell.flags & kHasData) == 0) continue;
      // Edge k's neighbour: below, right, above, left.
      const std::int64_t beyond[4][2] = {{i, j - 1}, {i + 1, j}, {i, j + 1}, {i - 1, j}};
      for (int k = 0; k < 4; ++k) {
        if (!CellHasData(g, beyond[k][0], beyond[k][1])) cell.flags = static_cast<std::uint8_t>(cell.flags | 1u << k);
      }
      g.rowLowest[static_cast<std::size_t>(j)] = std::min(g.rowLowest[static_cast<std::size_t>(j)], cell.lowest);
      g.rowHighest[static_cast<std::size_t>(j)] = std::max(g.rowHighest[static_cast<std::size_t>(j)], cell.highest);
    }
  }
}

// A triangle's vertex.
struct Corner {
  double x;
  double y;
  double z;
  std::uint32_t rank;
  VertexKey key;
};

// A triangle edge: the vertex it is interpolated from (for every cell that
// meets it the same) and the other end, and its name.
struct TriangleEdge {
  const Corner* start;
  const Corner* end;
  std::int64_t location;
  unsigned kind;
};

struct BoundaryPoint {
  VertexKey key;
  double x;
  double y;
};

// One directed edge of a band's boundary, the band on its left.
struct BoundaryEdge {
  VertexKey from;
  VertexKey to;
  double x;  // of from
  double y;
  std::int64_t row;  // the row of cells it lies in
};

// The crossing of edge at level slot r (the band's lower or upper level).
BoundaryPoint CrossingOf(const TriangleEdge& edge, double level, unsigned slot) {
  const Corner& a = *edge.start;
  const Corner& b = *edge.end;
  const Corner& upper = a.z >= level ? a : b;
  if (upper.z == level) return {upper.key, upper.x, upper.y};
  const long double t = (static_cast<long double>(level) - a.z) / (static_cast<long double>(b.z) - a.z);
  return {KeyOf(edge.location, edge.kind, slot), StoredDouble(t * (static_cast<long double>(b.x) - a.x) + a.x),
          StoredDouble(t * (static_cast<long double>(b.y) - a.y) + a.y)};
}

struct BandCut {
  const BandGrid& grid;
  int band;
  std::vector<BoundaryEdge>& edges;

  void Emit(const BoundaryPoint& from, const BoundaryPoint& to, std::int64_t row) const {
    if (from.key == to.key) return;
    if (grid.flip) {
      edges.push_back({to.key, from.key, to.x, to.y, row});
    } else {
      edges.push_back({from.key, to.key, from.x, from.y, row});
    }
  }

  // The contour at level r through triangle (v0, v1, v2) (counter-clockwise
  // in the grid's indices, e[k] the edge from v[k]), with the band on the
  // side above when above.
  void Contour(const Corner* const (&v)[3], const TriangleEdge (&e)[3], unsigned r, unsigned slot, bool above,
               std::int64_t row) const {
    const bool up[3] = {v[0]->rank > r, v[1]->rank > r, v[2]->rank > r};
    if (up[0] == up[1] && up[1] == up[2]) return;
    const int alone = up[0] == up[1] ? 2 : up[0] == up[2] ? 1 : 0;
    const double level = grid.levels[r];
    const BoundaryPoint first = CrossingOf(e[alone], level, slot);
    const BoundaryPoint second = CrossingOf(e[(alone + 2) % 3], level, slot);
    // The corner alone above: first to second keeps it on the left.
    if (up[alone] == above) {
      Emit(first, second, row);
    } else {
      Emit(second, first, row);
    }
  }

  // The part of cell edge a to b (on the data's border, in the triangle's
  // direction) that lies in the band; its crossings are named's.
  void Border(const Corner& a, const Corner& b, const TriangleEdge& named, std::int64_t row) const {
    const auto bandRank = static_cast<std::uint32_t>(band);
    if (std::min(a.rank, b.rank) > bandRank || std::max(a.rank, b.rank) < bandRank) return;
    const BoundaryPoint pa{a.key, a.x, a.y};
    const BoundaryPoint pb{b.key, b.x, b.y};
    auto at = [&](unsigned slot) {
      const unsigned r = slot == kLowLevel ? bandRank - 1 : bandRank;
      return CrossingOf(named, grid.levels[r], slot);
    };
    if (a.rank == b.rank) {
      Emit(pa, pb, row);
    } else if (a.rank < b.rank) {
      Emit(a.rank == bandRank ? pa : at(kLowLevel), b.rank == bandRank ? pb : at(kHighLevel), row);
    } else {
      Emit(a.rank == bandRank ? pa : at(kHighLevel), b.rank == bandRank ? pb : at(kLowLevel), row);
    }
  }

  void Cell(std::int64_t i, std::int64_t j, const CellRange& range) const {
    const std::int64_t columns = grid.columns;
    const std::int64_t nodes[4] = {(j - 1) * columns + i - 1, (j - 1) * columns + i, j * columns + i,
                                   j * columns + i - 1};
    const double xs[4] = {grid.x[static_cast<std::size_t>(i - 1)], grid.x[static_cast<std::size_t>(i)],
                          grid.x[static_cast<std::size_t>(i)], grid.x[static_cast<std::size_t>(i - 1)]};
    const double ys[4] = {grid.y[static_cast<std::size_t>(j - 1)], grid.y[static_cast<std::size_t>(j - 1)],
                          grid.y[static_cast<std::size_t>(j)], grid.y[static_cast<std::size_t>(j)]};
    // Every value of the cell (the centre's too) has a rank in its range.
    auto rank = [&](double value) {
      return static_cast<std::uint32_t>(
          std::upper_bound(grid.levels + range.lowest, grid.levels + range.highest, value) - grid.levels);
    };
    Corner p[5];
    for (int k = 0; k < 4; ++k) {
      const double value = grid.z[static_cast<std::size_t>(nodes[k])];
      p[k] = {xs[k], ys[k], value, rank(value), KeyOf(nodes[k], kNode)};
    }
    const double mz = CentreValue(p[0].z, p[1].z, p[2].z, p[3].z);
    p[4] = {grid.centreX[static_cast<std::size_t>(i)], grid.centreY[static_cast<std::size_t>(j)], mz, rank(mz),
            KeyOf(nodes[2], kCentre)};
    // Cell edge k's name: the row edges of rows j - 1 and j, the column
    // edges of columns i and i - 1, each interpolated from its lower node.
    const std::int64_t edgeAt[4] = {nodes[1], nodes[2], nodes[2], nodes[3]};
    const unsigned edgeKind[4] = {kRowEdge, kColumnEdge, kRowEdge, kColumnEdge};
    const int edgeStart[4] = {0, 1, 3, 0};
    const int edgeEnd[4] = {1, 2, 2, 3};
    const auto bandRank = static_cast<std::uint32_t>(band);
    for (int k = 0; k < 4; ++k) {
      const int next = (k + 1) % 4;
      const Corner* const v[3] = {&p[k], &p[next], &p[4]};
      const std::uint32_t low = std::min({v[0]->rank, v[1]->rank, v[2]->rank});
      const std::uint32_t high = std::max({v[0]->rank, v[1]->rank, v[2]->rank});
      if (low > bandRank || high < bandRank) continue;
      const TriangleEdge e[3] = {
          {&p[edgeStart[k]], &p[edgeEnd[k]], edgeAt[k], edgeKind[k]},
          {&p[next], &p[4], nodes[2], kDiagonal + static_cast<unsigned>(next)},
          {&p[k], &p[4], nodes[2], kDiagonal + static_cast<unsigned>(k)},
      };
      if (band > 0 && low < bandRank) Contour(v, e, bandRank - 1, kLowLevel, true, j);
      if (band < grid.levelCount && high > bandRank) Contour(v, e, bandRank, kHighLevel, false, j);
      if (range.flags >> k & 1) Border(p[k], p[next], e[0], j);
    }
  }
};

void CutBand(const BandGrid& g, int band, std::vector<BoundaryEdge>& edges) {
  const BandCut cut{g, band, edges};
  const auto bandRank = static_cast<std::uint32_t>(band);
  for (std::int64_t j = 1; j < g.rows; ++j) {
    const auto row = static_cast<std::size_t>(j);
    if (g.rowLowest[row] > bandRank || g.rowHighest[row] < bandRank) continue;
    const CellRange* cells = &g.cells[static_cast<std::size_t>(j * g.columns)];
    for (std::int64_t i = 1; i < g.columns; ++i) {
      const CellRange& range = cells[i];
      if ((range.flags & kHasData) == 0 || range.lowest > bandRank || range.highest < bandRank) continue;
      // Wholly inside the band, away from the border: no boundary here.
      if (range.lowest == range.highest && (range.flags & kBorderEdges) == 0) continue;
      cut.Cell(i, j, range);
    }
  }
}

// The edges from key: a range of the sorted edges.
std::pair<std::size_t, std::size_t> EdgesFrom(const std::vector<BoundaryEdge>& edges, VertexKey key) {
  const auto first =
      std::lower_bound(edges.begin(), edges.end(), key, [](const BoundaryEdge& e, VertexKey k) { return e.from < k; });
  auto last = first;
  while (last != edges.end() && last->from == key) ++last;
  return {static_cast<std::size_t>(first - edges.begin()), static_cast<std::size_t>(last - edges.begin())};
}

constexpr double kTurn = 6.283185307179586476925286766559;

// The clockwise angle from direction (ax, ay) to (bx, by), in (0, 2 pi].
double ClockwiseAngle(double ax, double ay, double bx, double by) {
  double angle = std::atan2(ay, ax) - std::atan2(by, bx);
  while (angle <= 0) angle += kTurn;
  while (angle > kTurn) angle -= kTurn;
  return angle;
}

struct Ring {
  std::vector<std::size_t> edges;  // in order
  long double area = 0;            // signed: positive counter-clockwise
};

// The edges into rings. Edges are sorted; dead ones (cancelled) are skipped.
void JoinRings(const std::vector<BoundaryEdge>& edges, std::vector<std::uint8_t>& state, std::vector<std::size_t>& next,
               std::vector<Ring>& rings) {
  constexpr std::uint8_t kDead = 1;
  constexpr std::uint8_t kUsed = 2;
  next.assign(edges.size(), SIZE_MAX);
  for (std::size_t start = 0; start < edges.size(); ++start) {
    if (state[start] != 0) continue;
    Ring ring;
    std::size_t current = start;
    while (true) {
      state[current] |= kUsed;
      ring.edges.push_back(current);
      const BoundaryEdge& e = edges[current];
      const auto [first, last] = EdgesFrom(edges, e.to);
      std::size_t chosen = SIZE_MAX;
      double best = 0;
      for (std::size_t f = first; f < last; ++f) {
        if (state[f] & kDead) continue;
        if (chosen == SIZE_MAX) {
          chosen = f;
          continue;
        }
        // Rings touch here: follow the sector this edge bounds, the first
        // edge out clockwise from the way back.
        if (best == 0) {
          const BoundaryEdge& c = edges[chosen];
          const auto [cf, cl] = EdgesFrom(edges, c.to);
          best = cf < cl ? ClockwiseAngle(e.x - c.x, e.y - c.y, edges[cf].x - c.x, edges[cf].y - c.y) : kTurn;
        }
        const BoundaryEdge& candidate = edges[f];
        const auto [ff, fl] = EdgesFrom(edges, candidate.to);
        const double angle = ff < fl ? ClockwiseAngle(e.x - candidate.x, e.y - candidate.y, edges[ff].x - candidate.x,
                                                      edges[ff].y - candidate.y)
                                     : kTurn;
        if (angle < best) {
          best = angle;
          chosen = f;
        }
      }
      if (chosen == SIZE_MAX) break;  // an open end: cannot happen, the boundary of an area is closed
      next[current] = chosen;
      if (state[chosen] & kUsed) break;
      current = chosen;
    }
    next[ring.edges.back()] = start;
    rings.push_back(std::move(ring));
  }
}

// A ring that passes a vertex twice (a hole touching its outer ring, where
// the sector rule joins the two) split there into rings that pass it once.
void SplitAtRepeats(const std::vector<BoundaryEdge>& edges, std::vector<std::size_t>& next, std::vector<Ring>& rings) {
  std::vector<Ring> simple;
  std::unordered_map<VertexKey, std::size_t> at;  // a vertex on the walk: where its edge out lies in walk
  std::vector<std::size_t> walk;
  for (Ring& ring : rings) {
    at.clear();
    walk.clear();
    for (const std::size_t k : ring.edges) {
      const auto [place, fresh] = at.try_emplace(edges[k].from, walk.size());
      if (!fresh) {
        const std::size_t from = place->second;
        Ring loop;
        loop.edges.assign(walk.begin() + static_cast<std::ptrdiff_t>(from), walk.end());
        next[loop.edges.back()] = loop.edges.front();
        for (const std::size_t e : loop.edges) at.erase(edges[e].from);
        walk.resize(from);
        simple.push_back(std::move(loop));
        at.emplace(edges[k].from, walk.size());
      }
      walk.push_back(k);
    }
    if (walk.size() != ring.edges.size()) {
      next[walk.back()] = walk.front();
      ring.edges = walk;
    }
    simple.push_back(std::move(ring));
  }
  rings = std::move(simple);
}

// The ring's signed area, taken about its first point so that coordinates
// far from zero keep their digits.
void MeasureRing(const std::vector<BoundaryEdge>& edges, const std::vector<std::size_t>& next, Ring& ring) {
  const BoundaryEdge& origin = edges[ring.edges.front()];
  long double twice = 0;
  for (const std::size_t k : ring.edges) {
    const BoundaryEdge& a = edges[k];
    const BoundaryEdge& b = edges[next[k]];
    twice += (static_cast<long double>(a.x) - origin.x) * (static_cast<long double>(b.y) - origin.y) -
             (static_cast<long double>(b.x) - origin.x) * (static_cast<long double>(a.y) - origin.y);
  }
  ring.area = twice / 2;
}

// The outer ring each hole lies in: the smallest that a ray from a point of
// the hole's boundary to the left crosses an odd number of times. Every edge
// lies within one row of cells, so only the edges of that point's row count.
std::vector<std::size_t> OwnersOf(const std::vector<BoundaryEdge>& edges, const std::vector<std::size_t>& next,
                                  const std::vector<Ring>& rings, const std::vector<std::size_t>& ringOf,
                                  const std::vector<std::size_t>& outers, const std::vector<std::size_t>& holes) {
  std::vector<std::size_t> owner(holes.size(), outers.front());
  if (outers.size() == 1) return owner;
  std::int64_t firstRow = INT64_MAX;
  std::int64_t lastRow = INT64_MIN;
  for (const BoundaryEdge& e : edges) {
    firstRow = std::min(firstRow, e.row);
    lastRow = std::max(lastRow, e.row);
  }
  std::vector<std::size_t> rowStart(static_cast<std::size_t>(lastRow - firstRow + 2), 0);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (ringOf[k] != SIZE_MAX) ++rowStart[static_cast<std::size_t>(edges[k].row - firstRow) + 1];
  }
  for (std::size_t r = 1; r < rowStart.size(); ++r) rowStart[r] += rowStart[r - 1];
  std::vector<std::size_t> byRow(rowStart.back());
  std::vector<std::size_t> fill(rowStart.begin(), rowStart.end() - 1);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (ringOf[k] != SIZE_MAX) byRow[fill[static_cast<std::size_t>(edges[k].row - firstRow)]++] = k;
  }
  std::vector<std::uint8_t> parity(rings.size(), 0);
  std::vector<std::size_t> touched;
  for (std::size_t h = 0; h < holes.size(); ++h) {
    const Ring& hole = rings[holes[h]];
    std::size_t probe = hole.edges.front();
    for (const std::size_t k : hole.edges) {
      if (edges[k].y != edges[next[k]].y) {
        probe = k;
        break;
      }
    }
    const double px = (edges[probe].x + edges[next[probe]].x) / 2;
    const double py = (edges[probe].y + edges[next[probe]].y) / 2;
    const auto row = static_cast<std::size_t>(edges[probe].row - firstRow);
    for (std::size_t s = rowStart[row]; s < rowStart[row + 1]; ++s) {
      const std::size_t k = byRow[s];
      const std::size_t ring = ringOf[k];
      if (ring == holes[h] || rings[ring].area <= 0) continue;
      const BoundaryEdge& a = edges[k];
      const BoundaryEdge& b = edges[next[k]];
      if ((a.y > py) == (b.y > py)) continue;
      const double cross = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
      if (cross >= px) continue;
      if (parity[ring] == 0) touched.push_back(ring);
      parity[ring] ^= 1;
    }
    std::size_t best = SIZE_MAX;
    for (const std::size_t ring : touched) {
      if (parity[ring] && (best == SIZE_MAX || rings[ring].area < rings[best].area)) best = ring;
      parity[ring] = 0;
    }
    touched.clear();
    if (best != SIZE_MAX) owner[h] = best;
  }
  return owner;
}

void AppendRing(const std::vector<BoundaryEdge>& edges, const Ring& ring, std::vector<std::vector<BandPoint>>& out) {
  std::vector<BandPoint> points;
  points.reserve(ring.edges.size() + 1);
  for (const std::size_t k : ring.edges) {
    const BandPoint p{edges[k].x, edges[k].y};
    if (points.empty() || p.x != points.back().x || p.y != points.back().y) points.push_back(p);
  }
  while (points.size() > 1 && points.back().x == points.front().x && points.back().y == points.front().y) {
    points.pop_back();
  }
  if (points.size() < 3) return;
  points.push_back(points.front());
  out.push_back(std::move(points));
}

// Band b's polygons, in the order of their outer rings' first edges.
std::vector<BandPolygon> BandPolygons(const BandGrid& g, int band) {
  std::vector<BoundaryEdge> edges;
  CutBand(g, band, edges);
  std::sort(edges.begin(), edges.end(), [](const BoundaryEdge& a, const BoundaryEdge& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  // An edge and its reverse: a boundary of zero width, none at all.
  std::vector<std::uint8_t> state(edges.size(), 0);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (state[k]) continue;
    const auto [first, last] = EdgesFrom(edges, edges[k].to);
    for (std::size_t f = first; f < last; ++f) {
      if (state[f] == 0 && edges[f].to == edges[k].from) {
        state[k] = state[f] = 1;
        break;
      }
    }
  }
  std::vector<std::size_t> next;
  std::vector<Ring> rings;
  JoinRings(edges, state, next, rings);
  SplitAtRepeats(edges, next, rings);
  std::vector<std::size_t> ringOf(edges.size(), SIZE_MAX);
  std::vector<std::size_t> outers;
  std::vector<std::size_t> holes;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    MeasureRing(edges, next, rings[r]);
    for (const std::size_t k : rings[r].edges) ringOf[k] = r;
    if (rings[r].area > 0) outers.push_back(r);
    if (rings[r].area < 0) holes.push_back(r);
  }
  std::vector<BandPolygon> polygons;
  if (outers.empty()) return polygons;
  const std::vector<std::size_t> owner = OwnersOf(edges, next, rings, ringOf, outers, holes);
  std::vector<std::size_t> polygonOf(rings.size(), SIZE_MAX);
  for (const std::size_t r : outers) {
    BandPolygon polygon;
    AppendRing(edges, rings[r], polygon.rings);
    if (polygon.rings.empty()) continue;
    polygonOf[r] = polygons.size();
    polygons.push_back(std::move(polygon));
  }
  for (std::size_t h = 0; h < holes.size(); ++h) {
    if (polygonOf[owner[h]] != SIZE_MAX) AppendRing(edges, rings[holes[h]], polygons[polygonOf[owner[h]]].rings);
  }
  return polygons;
}

// The bands on threads, handed over in order; no thread runs more than a
// few bands ahead of the one the caller waits for, which bounds the memory.
class BandRun {
 public:
  BandRun(const BandGrid& grid, int bands, int threads)
      : grid_(grid), bands_(bands), done_(static_cast<std::size_t>(bands)) {
    window_ = 2 * threads;
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }
  BandRun(const BandRun&) = delete;
  BandRun& operator=(const BandRun&) = delete;
  ~BandRun() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Band b's polygons once made (nullopt while not), waiting at most a while.
  bool Take(int b, std::vector<BandPolygon>& out, bool& noMemory) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(50),
                      [&] { return noMemory_ || done_[static_cast<std::size_t>(b)].has_value(); });
    noMemory = noMemory_;
    if (!done_[static_cast<std::size_t>(b)].has_value()) return false;
    out = std::move(*done_[static_cast<std::size_t>(b)]);
    done_[static_cast<std::size_t>(b)].reset();
    handed_ = b + 1;
    lock.unlock();
    changed_.notify_all();
    return true;
  }

 private:
  void Work() {
    while (true) {
      int band;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || noMemory_ || next_ >= bands_ || next_ < handed_ + window_; });
        if (stop_ || noMemory_ || next_ >= bands_) return;
        band = next_++;
      }
      try {
        std::vector<BandPolygon> polygons = BandPolygons(grid_, band);
        std::lock_guard lock(mutex_);
        done_[static_cast<std::size_t>(band)] = std::move(polygons);
      } catch (const std::bad_alloc&) {
        std::lock_guard lock(mutex_);
        noMemory_ = true;
      }
      changed_.notify_all();
    }
  }

  const BandGrid& grid_;
  const int bands_;
  int window_ = 2;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<std::vector<BandPolygon>>> done_;
  int next_ = 0;
  int handed_ = 0;
  bool stop_ = false;
  bool noMemory_ = false;
  std::vector<std::thread> workers_;
};

int ThreadsFor(int threads) {
  if (threads > 0) return threads;
  return std::max(1, contour_rows::ChosenRunThreads().threads);
}

bool Progress(const EngineCalls& calls, std::int64_t done, std::int64_t total) {
  return calls.progress == nullptr || calls.progress(calls.context, done, total);
}

}  // namespace

EngineEnd ContourBands(const GridFrame& frame, const double* z, const double* levels, int levelCount, int threads,
                       const BandSink& sink, const EngineCalls& calls) {
  if (frame.columns < 2 || frame.rows < 2 || levelCount < 0) return EngineEnd::kWhole;
  // Without width or height the cells have no area and no band has a polygon.
  if (FromReal6(frame.dx) == 0 || FromReal6(frame.dy) == 0) return EngineEnd::kWhole;
  const int bands = levelCount + 1;
  try {
    BandGrid grid;
    PrepareGrid(frame, z, levels, levelCount, grid);
    // Even one thread works apart from the caller's, which reports progress
    // while it waits, however long a band takes.
    BandRun run(grid, bands, std::min(ThreadsFor(threads), bands));
    std::vector<BandPolygon> polygons;
    for (int b = 0; b < bands; ++b) {
      if (!Progress(calls, b, bands)) return EngineEnd::kStopped;
      bool noMemory = false;
      while (!run.Take(b, polygons, noMemory)) {
        if (noMemory) return EngineEnd::kNoMemory;
        if (!Progress(calls, b, bands)) return EngineEnd::kStopped;
      }
      for (const BandPolygon& polygon : polygons) {
        if (!sink.take(sink.context, b, polygon)) return EngineEnd::kSinkFailed;
      }
    }
    return Progress(calls, bands, bands) ? EngineEnd::kWhole : EngineEnd::kStopped;
  } catch (const std::bad_alloc&) {
    return EngineEnd::kNoMemory;
  }
}
