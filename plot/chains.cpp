#include "plot/chains.h"

#include <algorithm>
#include <utility>

namespace {

using Key = std::uint64_t;
constexpr Key kNoKey = ~Key{0};  // no point has it: coordinates stay within 31 bits

Key KeyOf(PlotPoint p) {
  return static_cast<Key>(static_cast<std::uint32_t>(p.x)) << 32 | static_cast<std::uint32_t>(p.y);
}

PlotPoint PointOf(Key key) {
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(key))};
}

std::size_t SlotOf(Key key, int bits) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

// The point graph in compressed rows: node n owns the half-edges
// halfEdges[first[n] .. first[n + 1]), in the order their edges came, each
// with the node at its other end.
struct HalfEdge {
  std::uint32_t other;
  std::uint32_t edge;
};

struct Graph {
  std::vector<std::uint32_t> first;
  std::vector<HalfEdge> halfEdges;
};

Graph BuildGraph(std::size_t nodes, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges) {
  Graph g;
  g.first.assign(nodes + 1, 0);
  for (const auto& [a, b] : edges) ++g.first[a + 1], ++g.first[b + 1];
  for (std::size_t n = 0; n < nodes; ++n) g.first[n + 1] += g.first[n];
  std::vector<std::uint32_t> fill(g.first.begin(), g.first.end() - 1);
  g.halfEdges.resize(2 * edges.size());
  for (std::uint32_t e = 0; e < edges.size(); ++e) {
    g.halfEdges[fill[edges[e].first]++] = {edges[e].second, e};
    g.halfEdges[fill[edges[e].second]++] = {edges[e].first, e};
  }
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
  Walker(const std::vector<Key>& nodeKeys, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges)
      : keys_(nodeKeys), graph_(BuildGraph(nodeKeys.size(), edges)), used_(edges.size(), false),
        left_(nodeKeys.size()), degree_(nodeKeys.size(), 0) {
    for (std::size_t n = 0; n < left_.size(); ++n) left_[n] = {graph_.first[n], graph_.first[n + 1]};
    DropRepeats(edges);
  }

  // Walks chains from node until none of its segments is left.
  void DrainFrom(std::uint32_t node, Chains& chains) {
    while (NextHalfEdge(node)) Walk(node, chains);
  }
  std::uint32_t Nodes() const { return static_cast<std::uint32_t>(keys_.size()); }
  std::uint32_t Degree(std::uint32_t node) const { return degree_[node]; }

 private:
  // A segment met again between the same two points is marked used before
  // the walk: the later of the two edges goes. Nearly every point has two
  // half-edges, so the pairwise look costs little.
  void DropRepeats(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges) {
    std::vector<HalfEdge> byNeighbour;
    for (std::uint32_t n = 0; n < Nodes(); ++n) {
      const HalfEdge* begin = graph_.halfEdges.data() + graph_.first[n];
      const HalfEdge* end = graph_.halfEdges.data() + graph_.first[n + 1];
      if (end - begin > 16) {  // where many meet, by sorting instead
        byNeighbour.assign(begin, end);
        std::sort(byNeighbour.begin(), byNeighbour.end(), [](const HalfEdge& a, const HalfEdge& b) {
          return a.other != b.other ? a.other < b.other : a.edge < b.edge;
        });
        for (std::size_t i = 1; i < byNeighbour.size(); ++i) {
          if (byNeighbour[i].other == byNeighbour[i - 1].other) used_[byNeighbour[i].edge] = true;
        }
        continue;
      }
      for (const HalfEdge* h = begin + 1; h < end; ++h) {
        for (const HalfEdge* g = begin; g < h && !used_[h->edge]; ++g) {
          if (!used_[g->edge] && g->other == h->other) used_[h->edge] = true;
        }
      }
    }
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
      if (!used_[e]) ++degree_[edges[e].first], ++degree_[edges[e].second];
    }
  }

  // An unused half-edge at node, or null; passes over the used ones for good.
  const HalfEdge* NextHalfEdge(std::uint32_t node) {
    Left& left = left_[node];
    for (; left.cursor < left.end; ++left.cursor) {
      const HalfEdge* h = &graph_.halfEdges[left.cursor];
      if (!used_[h->edge]) return h;
    }
    return nullptr;
  }

  void Walk(std::uint32_t node, Chains& chains) {
    const std::size_t start = chains.points.size();
    chains.starts.push_back(start);
    chains.points.push_back(PointOf(keys_[node]));
    for (const HalfEdge* h; (h = NextHalfEdge(node)) != nullptr;) {
      used_[h->edge] = true;
      node = h->other;
      AppendPoint(chains.points, start, PointOf(keys_[node]));
    }
  }

  // The half-edges of a node not yet passed over.
  struct Left {
    std::uint32_t cursor, end;
  };

  const std::vector<Key>& keys_;
  Graph graph_;
  std::vector<bool> used_;
  std::vector<Left> left_;
  std::vector<std::uint32_t> degree_;
};

}  // namespace

constexpr int kSlotBits = 16;  // twice kRecentPoints
static_assert(std::size_t{1} << kSlotBits == 2 * ChainBuilder::kRecentPoints);
constexpr std::size_t kSlotMask = (std::size_t{1} << kSlotBits) - 1;

ChainBuilder::ChainBuilder()
    : newer_(std::size_t{1} << kSlotBits, Slot{kNoKey, 0}), older_(newer_.size(), Slot{kNoKey, 0}) {}

void ChainBuilder::Prefetch(Key key) const {
  __builtin_prefetch(&newer_[SlotOf(key, kSlotBits)]);
  __builtin_prefetch(&older_[SlotOf(key, kSlotBits)]);
}

std::uint32_t ChainBuilder::NodeOf(Key key) {
  const std::size_t home = SlotOf(key, kSlotBits);
  std::size_t s = home;
  for (; newer_[s].key != kNoKey; s = (s + 1) & kSlotMask) {
    if (newer_[s].key == key) return newer_[s].node;
  }
  std::uint32_t node = 0;
  bool found = false;
  for (std::size_t o = home; older_[o].key != kNoKey; o = (o + 1) & kSlotMask) {
    if (older_[o].key == key) {
      node = older_[o].node;
      found = true;
      break;
    }
  }
  if (!found) {
    node = static_cast<std::uint32_t>(nodeKeys_.size());
    nodeKeys_.push_back(key);
  }
  // Into the newer table, also a point found in the older one: it is
  // remembered from its last meeting on.
  newer_[s] = {key, node};
  if (++newerCount_ == kRecentPoints) {
    std::swap(newer_, older_);
    std::fill(newer_.begin(), newer_.end(), Slot{kNoKey, 0});
    newerCount_ = 0;
  }
  return node;
}

void ChainBuilder::Add(PlotPoint a, PlotPoint b) {
  const Key ka = KeyOf(a), kb = KeyOf(b);
  if (ka == kb) return;
  const std::uint32_t na = ka == lastKey_ ? lastNode_ : NodeOf(ka);
  const std::uint32_t nb = kb == lastKey_ ? lastNode_ : NodeOf(kb);
  edges_.emplace_back(na, nb);
  lastKey_ = kb;
  lastNode_ = nb;
}

void ChainBuilder::Add(const PlotSegment* segments, std::size_t count) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count && !(segments[i + kAhead].a == segments[i + kAhead].b)) {
      Prefetch(KeyOf(segments[i + kAhead].a));
      Prefetch(KeyOf(segments[i + kAhead].b));
    }
    Add(segments[i].a, segments[i].b);
  }
}

Chains ChainBuilder::Finish() {
  Chains chains;
  {
    Walker walker(nodeKeys_, edges_);
    // Open ends first: a line that does not close is then walked from one
    // end to the other.
    for (std::uint32_t n = 0; n < walker.Nodes(); ++n) {
      if (walker.Degree(n) % 2 == 1) walker.DrainFrom(n, chains);
    }
    for (std::uint32_t n = 0; n < walker.Nodes(); ++n) walker.DrainFrom(n, chains);
  }
  chains.starts.push_back(chains.points.size());
  nodeKeys_.clear();
  edges_.clear();
  std::fill(newer_.begin(), newer_.end(), Slot{kNoKey, 0});
  std::fill(older_.begin(), older_.end(), Slot{kNoKey, 0});
  newerCount_ = 0;
  lastKey_ = kNoKey;
  return chains;
}

Chains JoinSegments(const std::vector<PlotSegment>& segments) {
  ChainBuilder builder;
  for (const PlotSegment& s : segments) builder.Add(s.a, s.b);
  return builder.Finish();
}
