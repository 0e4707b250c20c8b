#include "isohost/chains.h"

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
// halfEdges[first[n] .. first[n + 1]), in the order their edges came.
// Half-edge h is end h % 2 of edge h / 2.
struct Graph {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> halfEdges;
};

Graph BuildGraph(std::size_t nodes, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges) {
  Graph g;
  g.first.assign(nodes + 1, 0);
  for (const auto& [a, b] : edges) ++g.first[a + 1], ++g.first[b + 1];
  for (std::size_t n = 0; n < nodes; ++n) g.first[n + 1] += g.first[n];
  std::vector<std::uint32_t> fill(g.first.begin(), g.first.end() - 1);
  g.halfEdges.resize(2 * edges.size());
  for (std::uint32_t e = 0; e < edges.size(); ++e) {
    g.halfEdges[fill[edges[e].first]++] = 2 * e;
    g.halfEdges[fill[edges[e].second]++] = 2 * e + 1;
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
      : keys_(nodeKeys), edges_(edges), graph_(BuildGraph(nodeKeys.size(), edges)),
        used_(edges.size(), false), cursor_(graph_.first.begin(), graph_.first.end() - 1),
        degree_(nodeKeys.size(), 0) {
    DropRepeats();
  }

  // Walks chains from node until none of its segments is left.
  void DrainFrom(std::uint32_t node, Chains& chains) {
    while (NextHalfEdge(node) >= 0) Walk(node, chains);
  }
  std::uint32_t Nodes() const { return static_cast<std::uint32_t>(keys_.size()); }
  std::uint32_t Degree(std::uint32_t node) const { return degree_[node]; }

 private:
  std::uint32_t OtherEnd(std::uint32_t h) const { return h & 1 ? edges_[h / 2].first : edges_[h / 2].second; }

  // A segment met again between the same two points is marked used before
  // the walk: the later of the two edges goes. Nearly every point has two
  // half-edges, so the pairwise look costs little.
  void DropRepeats() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byNeighbour;
    for (std::uint32_t n = 0; n < Nodes(); ++n) {
      const std::uint32_t begin = graph_.first[n], end = graph_.first[n + 1];
      if (end - begin > 16) {  // where many meet, by sorting instead
        byNeighbour.clear();
        for (std::uint32_t i = begin; i < end; ++i) {
          byNeighbour.emplace_back(OtherEnd(graph_.halfEdges[i]), graph_.halfEdges[i]);
        }
        std::sort(byNeighbour.begin(), byNeighbour.end());
        for (std::size_t i = 1; i < byNeighbour.size(); ++i) {
          if (byNeighbour[i].first == byNeighbour[i - 1].first) used_[byNeighbour[i].second / 2] = true;
        }
        continue;
      }
      for (std::uint32_t i = begin + 1; i < end; ++i) {
        const std::uint32_t h = graph_.halfEdges[i];
        for (std::uint32_t j = begin; j < i && !used_[h / 2]; ++j) {
          const std::uint32_t g = graph_.halfEdges[j];
          if (!used_[g / 2] && OtherEnd(g) == OtherEnd(h)) used_[h / 2] = true;
        }
      }
    }
    for (std::uint32_t e = 0; e < edges_.size(); ++e) {
      if (!used_[e]) ++degree_[edges_[e].first], ++degree_[edges_[e].second];
    }
  }

  // An unused half-edge at node, or -1; passes over the used ones for good.
  std::int64_t NextHalfEdge(std::uint32_t node) {
    while (cursor_[node] < graph_.first[node + 1]) {
      const std::uint32_t h = graph_.halfEdges[cursor_[node]];
      if (!used_[h / 2]) return h;
      ++cursor_[node];
    }
    return -1;
  }

  void Walk(std::uint32_t node, Chains& chains) {
    const std::size_t start = chains.points.size();
    chains.starts.push_back(start);
    chains.points.push_back(PointOf(keys_[node]));
    for (std::int64_t h; (h = NextHalfEdge(node)) >= 0;) {
      used_[h / 2] = true;
      node = OtherEnd(static_cast<std::uint32_t>(h));
      AppendPoint(chains.points, start, PointOf(keys_[node]));
    }
  }

  const std::vector<Key>& keys_;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges_;
  Graph graph_;
  std::vector<bool> used_;
  std::vector<std::uint32_t> cursor_;
  std::vector<std::uint32_t> degree_;
};

}  // namespace

ChainBuilder::ChainBuilder() { Grow(); }

void ChainBuilder::Grow() {
  slotBits_ = slots_.empty() ? 12 : slotBits_ + 1;
  slots_.assign(std::size_t{1} << slotBits_, Slot{kNoKey, 0});
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t n = 0; n < nodeKeys_.size(); ++n) {
    std::size_t s = SlotOf(nodeKeys_[n], slotBits_);
    while (slots_[s].key != kNoKey) s = (s + 1) & mask;
    slots_[s] = {nodeKeys_[n], n};
  }
}

void ChainBuilder::Prefetch(Key key) const { __builtin_prefetch(&slots_[SlotOf(key, slotBits_)]); }

std::uint32_t ChainBuilder::NodeOf(Key key) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = SlotOf(key, slotBits_);
  for (; slots_[s].key != kNoKey; s = (s + 1) & mask) {
    if (slots_[s].key == key) return slots_[s].node;
  }
  const auto node = static_cast<std::uint32_t>(nodeKeys_.size());
  nodeKeys_.push_back(key);
  slots_[s] = {key, node};
  if (2 * nodeKeys_.size() > slots_.size()) Grow();  // at most half full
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
  *this = ChainBuilder();
  return chains;
}

Chains JoinSegments(const std::vector<PlotSegment>& segments) {
  ChainBuilder builder;
  for (const PlotSegment& s : segments) builder.Add(s.a, s.b);
  return builder.Finish();
}
