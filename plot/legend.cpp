#include "plot/legend.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLegendRow = 18, kSwatch = 24, kSwatchGap = 8;
constexpr double kBarWidth = 16, kLeastBarHeight = 160;
// Tick labels of the colour bar keep this far apart; the levels between
// keep their ticks without a label.
constexpr double kBarLabelSpacing = kLineHeight;

// The room under the colour bar for rows of marked levels.
double RowsBelowBar(std::size_t rows) { return rows ? 4 + kLegendRow * static_cast<double>(rows) : 0; }

double BarWidth(const std::vector<LevelGroup>& groups) {
  double widest = 0;
  for (const LevelGroup& g : groups) widest = std::max(widest, TextWidth(g.text));
  return kBarWidth + kTick + kTickGap + widest;
}

std::vector<LevelGroup> FiniteGroups(const std::vector<LevelGroup>& groups) {
  std::vector<LevelGroup> finite;
  for (const LevelGroup& g : groups) {
    if (std::isfinite(g.value)) finite.push_back(g);
  }
  return finite;
}

double RowsWidth(const std::vector<LegendRow>& rows) {
  double widest = 0;
  for (const LegendRow& r : rows) {
    widest = std::max(widest, TextWidth(r.text) + (r.name.empty() ? 0 : TextWidth(" " + r.name)));
  }
  return kSwatch + kSwatchGap + widest;
}

void WriteRows(Page& out, const std::vector<LegendRow>& rows, double x, double top) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LegendRow& r = rows[i];
    const double y = top + 12 + kLegendRow * static_cast<double>(i);
    out << "<path d=\"M" << Px(x) << ' ' << Px(y - 4) << "h24\" stroke=\"" << r.colour
        << "\" stroke-width=\"2\"/>\n<text x=\"" << Px(x + kSwatch + kSwatchGap) << "\" y=\"" << Px(y) << "\">"
        << XmlText(r.text);
    if (!r.name.empty()) out << " <tspan fill=\"#777\">" << XmlText(r.name) << "</tspan>";
    out << "</text>\n";
  }
}

// A bar from the first level's value at the bottom to the last's at the
// top, its colours changing at the levels, a tick at every level.
void WriteColourBar(Page& out, const Layout& l, const Key& key, const std::vector<LevelGroup>& groups) {
  const std::vector<LevelGroup> finite = FiniteGroups(groups);
  const Box& s = l.side;
  const double barHeight = s.height - RowsBelowBar(key.rows.size());
  const double lo = finite.front().value, hi = finite.back().value;
  const auto at = [&](double v) { return s.top + barHeight - (v - lo) / (hi - lo) * barHeight; };
  out << "<g id=\"colour-bar\">\n<defs><linearGradient id=\"level-colours\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n";
  for (const LevelGroup& g : finite) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "%.4f", (g.value - lo) / (hi - lo));
    out << "<stop offset=\"" << offset << "\" stop-color=\"" << g.colour << "\"/>\n";
  }
  out << "</linearGradient></defs>\n<rect x=\"" << Px(s.left) << "\" y=\"" << Px(s.top) << "\" width=\""
      << Px(kBarWidth) << "\" height=\"" << Px(barHeight) << "\" fill=\"url(#level-colours)\" stroke=\"black\"/>\n";
  for (const LevelGroup& g : finite) {
    out << "<path class=\"level-tick\" d=\"M" << Px(s.left + kBarWidth) << ' ' << Px(at(g.value))
        << "h5\" stroke=\"black\"/>\n";
  }
  // Labels from the top down, each clear of the one above; the lowest
  // level's always, in place of the one above it when they are too close.
  std::vector<std::size_t> labelled;
  for (std::size_t k = finite.size(); k-- > 0;) {
    const bool clear = labelled.empty() || at(finite[k].value) - at(finite[labelled.back()].value) >= kBarLabelSpacing;
    if (k == 0 && !clear && labelled.size() > 1) labelled.pop_back();
    if (clear || k == 0) labelled.push_back(k);
  }
  std::string labels;
  for (const std::size_t k : labelled) {
    labels += "<text x=\"" + Px(s.left + kBarWidth + kTick + kTickGap) + "\" y=\"" + Px(at(finite[k].value) + 4) +
              "\">" + XmlText(finite[k].text) + "</text>\n";
  }
  out << labels;
  WriteRows(out, key.rows, s.left, s.top + barHeight + 4);
  out << "</g>\n";
}

}  // namespace

LayoutSides Key::Sides() const {
  LayoutSides sides;
  sides.sideWidth = std::max(RowsWidth(rows), colourBar ? barWidth : 0.0);
  if (colourBar) {
    sides.sideFollowsArea = true;
    sides.sideHeight = kLeastBarHeight;
    sides.sideBelow = RowsBelowBar(rows.size());
  } else {
    sides.sideHeight = kLegendRow * (static_cast<double>(rows.size()) + 0.5);
  }
  return sides;
}

Key MakeKey(const std::vector<PlotLevel>& levels, const std::vector<LevelGroup>& groups,
            const std::vector<std::string>& marks) {
  Key key;
  key.colourBar = FiniteGroups(groups).size() > kMostLegendRows;
  if (key.colourBar) key.barWidth = BarWidth(groups);
  for (const LevelGroup& g : groups) {
    for (const std::size_t i : g.members) {
      const std::string& mark = marks[i];
      if (key.colourBar && mark.empty() && std::isfinite(g.value)) continue;
      LegendRow row{g.colour, g.text.empty() ? mark : mark.empty() ? g.text : g.text + " " + mark, levels[i].name};
      // Levels alike in all the legend shows (the tiles of one level) share a row.
      const bool same = !key.rows.empty() && key.rows.back().colour == row.colour &&
                        key.rows.back().text == row.text && key.rows.back().name == row.name;
      if (!same) key.rows.push_back(std::move(row));
    }
  }
  return key;
}

void WriteKey(Page& out, const Layout& layout, const Key& key, const std::vector<LevelGroup>& groups) {
  if (key.colourBar) {
    WriteColourBar(out, layout, key, groups);
    return;
  }
  out << "<g id=\"legend\">\n";
  WriteRows(out, key.rows, layout.side.left, layout.side.top);
  out << "</g>\n";
}
