#include "plot/line_labels.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTenths = 10;          // chain points are in tenths of a pixel
constexpr double kStraightness = 3.5;   // pixels a line may stray from the label's chord (the gap is 12 high)
constexpr double kLabelGap = 8;         // pixels between labels
constexpr std::size_t kMostLabels = 400;

struct Point {
  double x, y;
};

Point At(const Chains& chains, std::size_t i) {
  return {chains.points[i].x / kTenths, chains.points[i].y / kTenths};
}

// One chain with its length so far at each point.
class Line {
 public:
  Line(const Chains& chains, std::size_t c) : chains_(chains), begin_(chains.starts[c]) {
    const std::size_t end = chains.starts[c + 1];
    along_.reserve(end - begin_);
    along_.push_back(0);
    for (std::size_t i = begin_ + 1; i < end; ++i) {
      const Point a = At(chains, i - 1), b = At(chains, i);
      along_.push_back(along_.back() + std::hypot(b.x - a.x, b.y - a.y));
    }
  }
  double Length() const { return along_.back(); }
  // The point at distance s along the line, and the index of the first
  // point beyond it.
  Point PointAt(double s, std::size_t& next) const {
    next = static_cast<std::size_t>(std::upper_bound(along_.begin(), along_.end(), s) - along_.begin());
    next = std::clamp<std::size_t>(next, 1, along_.size() - 1);
    const Point a = At(chains_, begin_ + next - 1), b = At(chains_, begin_ + next);
    const double span = along_[next] - along_[next - 1];
    const double t = span > 0 ? (s - along_[next - 1]) / span : 0;
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  }
  // True when the points strictly between distances from and to lie within
  // kStraightness of the chord p-q.
  bool StraightBetween(std::size_t fromNext, std::size_t toNext, Point p, Point q) const {
    const double dx = q.x - p.x, dy = q.y - p.y, length = std::hypot(dx, dy);
    for (std::size_t i = fromNext; i < toNext; ++i) {
      const Point v = At(chains_, begin_ + i);
      if (std::fabs((v.x - p.x) * dy - (v.y - p.y) * dx) > kStraightness * length) return false;
    }
    return true;
  }

 private:
  const Chains& chains_;
  std::size_t begin_;
  std::vector<double> along_;
};

bool Clear(const LineLabel& label, const std::vector<LineLabel>& placed) {
  for (const LineLabel& other : placed) {
    const double room = (label.width + other.width) / 2 + kLabelGap;
    if (std::fabs(label.x - other.x) < room && std::fabs(label.y - other.y) < room) return false;
  }
  return true;
}

// A label centred at distance s along line, or false where the line bends
// under it, leaves the area or meets another label.
bool TryAt(const Line& line, double s, std::size_t level, double width, const LabelArea& area,
           const std::vector<LineLabel>& placed, LineLabel& label) {
  const double half = width / 2 + 2;
  if (s - half < 0 || s + half > line.Length()) return false;
  std::size_t fromNext, toNext, centreNext;
  const Point p = line.PointAt(s - half, fromNext), q = line.PointAt(s + half, toNext);
  const Point c = line.PointAt(s, centreNext);
  if (std::hypot(q.x - p.x, q.y - p.y) < 0.9 * 2 * half || !line.StraightBetween(fromNext, toNext, p, q)) {
    return false;
  }
  if (c.x - half < area.left || c.x + half > area.right || c.y - half < area.top || c.y + half > area.bottom) {
    return false;
  }
  double angle = std::atan2(q.y - p.y, q.x - p.x) * 180 / M_PI;
  if (angle > 90) angle -= 180;  // upright: never read upside down
  if (angle <= -90) angle += 180;
  label = {c.x, c.y, angle, width, level};
  return Clear(label, placed);
}

}  // namespace

void PlaceLineLabels(const Chains& chains, std::size_t level, double width, const LabelArea& area,
                     std::vector<LineLabel>& placed) {
  for (std::size_t c = 0; c < chains.Count() && placed.size() < kMostLabels; ++c) {
    if (chains.starts[c + 1] - chains.starts[c] < 2) continue;
    const Line line(chains, c);
    if (line.Length() < 3 * width) continue;
    const auto count = static_cast<std::size_t>(std::max(1.0, std::floor(line.Length() / kLineLabelSpacing)));
    for (std::size_t k = 0; k < count; ++k) {
      const double middle = line.Length() * (static_cast<double>(k) + 0.5) / static_cast<double>(count);
      LineLabel label;
      // The middle of its stretch first, then a little to either side.
      for (const double shift : {0.0, 1.0, -1.0, 2.0, -2.0, 3.0, -3.0}) {
        if (TryAt(line, middle + shift * width * 0.75, level, width, area, placed, label)) {
          placed.push_back(label);
          break;
        }
      }
    }
  }
}
