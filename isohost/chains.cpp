#include "isohost/chains.h"

#include <algorithm>
#include <utility>

namespace {

using Key = std::uint64_t;

// x in the high half, y in the low; the sign bits flipped so that keys sort
// as the points do, left to right, then bottom to top.
constexpr std::uint32_t kSignBit = 0x80000000u;

Key KeyOf(PlotPoint p) {
  return static_cast<Key>(static_cast<std::uint32_t>(p.x) ^ kSignBit) << 32 |
         (static_cast<std::uint32_t>(p.y) ^ kSignBit);
}

PlotPoint PointOf(Key key) {
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32) ^ kSignBit),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(key) ^ kSignBit)};
}

// The segments as edges between point keys, each edge once, the smaller key first.
std::vector<std::pair<Key, Key>> UniqueEdges(const std::vector<PlotSegment>& segments) {
  std::vector<std::pair<Key, Key>> edges;
  edges.reserve(segments.size());
  for (const PlotSegment& s : segments) {
    const Key a = KeyOf(s.a);
    const Key b = KeyOf(s.b);
    if (a != b) edges.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

// The point graph: half-edge h (edge h / 2, end h % 2) sorted by its point,
// so that the half-edges of one point are neighbours.
struct Graph {
  std::vector<std::pair<Key, std::uint32_t>> ends;  // (point, half-edge), by point
  std::vector<std::uint32_t> nodeOfHalfEdge;
  std::vector<std::uint32_t> first;  // node n owns ends[first[n] .. first[n + 1])
};

Graph BuildGraph(const std::vector<std::pair<Key, Key>>& edges) {
  Graph g;
  g.ends.reserve(2 * edges.size());
  for (std::uint32_t e = 0; e < edges.size(); ++e) {
    g.ends.emplace_back(edges[e].first, 2 * e);
    g.ends.emplace_back(edges[e].second, 2 * e + 1);
  }
  std::sort(g.ends.begin(), g.ends.end());
  g.nodeOfHalfEdge.resize(g.ends.size());
  for (std::uint32_t i = 0; i < g.ends.size(); ++i) {
    if (i == 0 || g.ends[i].first != g.ends[i - 1].first) g.first.push_back(i);
    g.nodeOfHalfEdge[g.ends[i].second] = static_cast<std::uint32_t>(g.first.size() - 1);
  }
  g.first.push_back(static_cast<std::uint32_t>(g.ends.size()));
  return g;
}

// Appends p to the chain that starts at chainStart, leaving out the middle
// point of three on one straight line running one way.
void AppendPoint(std::vector<PlotPoint>& points, std::size_t chainStart, PlotPoint p) {
  const std::size_t n = points.size() - chainStart;
  if (n >= 2) {
    const PlotPoint a = points[points.size() - 2];
    const PlotPoint b = points.back();
    const std::int64_t ux = std::int64_t{b.x} - a.x, uy = std::int64_t{b.y} - a.y;
    const std::int64_t vx = std::int64_t{p.x} - b.x, vy = std::int64_t{p.y} - b.y;
    if (ux * vy == uy * vx && ux * vx + uy * vy > 0) {
      points.back() = p;
      return;
    }
  }
  points.push_back(p);
}

class Walker {
 public:
  explicit Walker(const std::vector<std::pair<Key, Key>>& edges)
      : graph_(BuildGraph(edges)), used_(edges.size(), false), cursor_(graph_.first) {}

  // Walks chains from node until none of its segments is left.
  void DrainFrom(std::uint32_t node, Chains& chains) {
    while (NextHalfEdge(node) >= 0) Walk(node, chains);
  }
  std::uint32_t Nodes() const { return static_cast<std::uint32_t>(graph_.first.size() - 1); }
  std::uint32_t Degree(std::uint32_t node) const { return graph_.first[node + 1] - graph_.first[node]; }

 private:
  // An unused half-edge at node, or -1; passes over the used ones for good.
  std::int64_t NextHalfEdge(std::uint32_t node) {
    while (cursor_[node] < graph_.first[node + 1]) {
      const std::uint32_t h = graph_.ends[cursor_[node]].second;
      if (!used_[h / 2]) return h;
      ++cursor_[node];
    }
    return -1;
  }

  void Walk(std::uint32_t node, Chains& chains) {
    const std::size_t start = chains.points.size();
    chains.starts.push_back(start);
    chains.points.push_back(PointOf(graph_.ends[graph_.first[node]].first));
    for (std::int64_t h; (h = NextHalfEdge(node)) >= 0;) {
      used_[h / 2] = true;
      node = graph_.nodeOfHalfEdge[h ^ 1];
      AppendPoint(chains.points, start, PointOf(graph_.ends[graph_.first[node]].first));
    }
  }

  Graph graph_;
  std::vector<bool> used_;
  std::vector<std::uint32_t> cursor_;
};

}  // namespace

Chains JoinSegments(std::vector<PlotSegment> segments) {
  Chains chains;
  const std::vector<std::pair<Key, Key>> edges = UniqueEdges(segments);
  segments = {};  // the edges hold all that is needed
  Walker walker(edges);
  // Open ends first: a line that does not close is then walked from one end
  // to the other.
  for (std::uint32_t n = 0; n < walker.Nodes(); ++n) {
    if (walker.Degree(n) % 2 == 1) walker.DrainFrom(n, chains);
  }
  for (std::uint32_t n = 0; n < walker.Nodes(); ++n) walker.DrainFrom(n, chains);
  chains.starts.push_back(chains.points.size());
  return chains;
}
