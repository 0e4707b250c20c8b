/*
 * Turns contour levels and bands into one SVG page. WritePlot groups the levels by value and lays
 * out the page before it joins the lines, because the mapping to pixels needs the layout's scales.
 * The joining is shared among threads, which fill one drawing per group and may replace marks; the
 * page itself is written afterwards on the calling thread. Later elements cover earlier ones, so
 * bands come before lines, and the outline and labels after both. A group's index also finds its
 * drawing and is the level stored in its labels, so these must keep one order.
 */
#include "plot/plot.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "numtext/numtext.h"
#include "plot/chains.h"
#include "plot/colours.h"
#include "plot/layout.h"
#include "plot/legend.h"
#include "plot/levels.h"
#include "plot/line_labels.h"
#include "plot/svg.h"

namespace {

// Levels joined at once, each on a thread of its own: each thread holds its
// level's points (and whatever its source reads with).
constexpr std::size_t kMostPlotThreads = 8;
// Lines of more points than this take long enough (about a tenth of a
// second) to say that the plot is being made.
constexpr std::size_t kLargePlotPoints = 1'000'000;
// Bands are drawn this much lighter than their colour, so that the lines
// of the levels stay apart from them.
constexpr const char* kBandOpacity = "0.45";

// Data units to tenths of a pixel of the plot.
struct Mapping {
  double x0, xs, y0, ys;

  // x.lo lands on the area's left edge and y.lo on its bottom edge. ys is negative because SVG's y
  // grows downwards while the data's y grows upwards.
  explicit Mapping(const Layout& l)
      : x0((l.area.left - l.x.lo * l.xScale) * kResolution),
        xs(l.xScale * kResolution),
        y0((l.area.Bottom() + l.y.lo * l.yScale) * kResolution),
        ys(-l.yScale * kResolution) {}
  PlotPoint operator()(PlotVertex v) const { return {ClampedTenths(x0 + v.x * xs), ClampedTenths(y0 + v.y * ys)}; }
};

bool Finite(PlotVertex v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// One group's lines, joined in the plot's points.
struct GroupDrawing {
  Chains chains;
  // Counts what was handed in, including segments left out because an end is not finite.
  std::size_t segments = 0;
};

// Feeds the lines of all the group's levels to one builder, so that lines of different members can
// join. It may run beside calls for other groups: a level belongs to one group, so no two calls
// write the same element of marks, and no lock is needed.
GroupDrawing DrawGroup(const Mapping& map, const std::vector<PlotLevel>& levels, const LevelGroup& group,
                       std::vector<std::string>& marks) {
  ChainBuilder builder;
  GroupDrawing drawing;
  std::vector<PlotSegment> mapped;
  const auto add = [&](PlotVertex a, PlotVertex b) {
    // A vertex that is not finite drops the segments on both sides of it, which leaves a gap in
    // the line instead of a stray stroke.
    if (Finite(a) && Finite(b)) mapped.push_back({map(a), map(b)});
  };
  const auto flush = [&] {
    builder.Add(mapped.data(), mapped.size());
    mapped.clear();
  };
  for (const std::size_t i : group.members) {
    const PlotLevel& level = levels[i];
    for (const std::vector<PlotVertex>& line : level.lines) {
      for (std::size_t k = 1; k < line.size(); ++k) add(line[k - 1], line[k]);
      // A line of 5 points counts as 4 segments. The test keeps an empty line from wrapping the
      // unsigned subtraction.
      drawing.segments += line.size() > 1 ? line.size() - 1 : 0;
      // Flushing in batches limits the memory held in mapped. The size is tested between lines, so
      // one long line can still take it past 4096.
      if (mapped.size() >= 4096) flush();
    }
    flush();
    if (level.segments) {
      // The sink refers to this call's local variables, so a source must not keep it or use it
      // after returning.
      const std::string mark = level.segments([&](const PlotVertex* ends, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) add(ends[2 * k], ends[2 * k + 1]);
        drawing.segments += count;
        flush();
      });
      // An empty answer keeps the mark copied from the level.
      if (!mark.empty()) marks[i] = mark;
    }
  }
  drawing.chains = builder.Finish();
  return drawing;
}

// Joins every group's lines, several at a time on the cores there are: each
// group's chains depend on its levels alone, and the page is written from
// them in group order afterwards, so it is the same on any number of threads.
std::vector<GroupDrawing> DrawGroups(const Layout& l, const std::vector<PlotLevel>& levels,
                                     const std::vector<LevelGroup>& groups, std::vector<std::string>& marks) {
  const Mapping map(l);
  const std::size_t n = groups.size();
  // Sized before the threads start, so that each can fill its own elements without the vector
  // moving under the others.
  std::vector<GroupDrawing> drawings(n);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // fetch_add hands each index to one thread. A thread that finishes a small group takes the
    // next one, so a large group does not hold up the rest.
    for (std::size_t g; (g = next.fetch_add(1)) < n;) drawings[g] = DrawGroup(map, levels, groups[g], marks);
  };
  cpu_set_t cores;
  // Counts the cores this process may run on, which can be fewer than the machine has; if the call
  // fails, one is assumed.
  const int available = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  const std::size_t threads =
      std::min<std::size_t>({n, static_cast<std::size_t>(std::max(available, 1)), kMostPlotThreads});
  std::vector<std::thread> helpers;
  // Starts at 1 because the calling thread works too: 5 groups on 16 cores give 5 threads, 4 of
  // them helpers. With no groups there are no helpers, and work returns at once.
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones there are do the rest
    }
  }
  work();
  // The helpers use this function's locals by reference, so they must all be joined before it
  // returns.
  for (std::thread& helper : helpers) helper.join();
  return drawings;
}

// A polygon's rings in the plot's points, each closed, none of fewer than
// three points.
Chains PolygonRings(const Mapping& map, const std::vector<std::vector<PlotVertex>>& polygon) {
  Chains rings;
  // Ring c runs from starts[c] up to starts[c + 1], so starts holds one entry more than there are
  // rings.
  rings.starts.push_back(0);
  for (const std::vector<PlotVertex>& ring : polygon) {
    const std::size_t start = rings.points.size();
    for (const PlotVertex& v : ring) {
      if (!Finite(v)) continue;
      const PlotPoint p = map(v);
      // Neighbouring vertices that round to the same plot point are kept once, so a tiny ring may
      // fall below three points and be dropped.
      if (rings.points.size() == start || !(rings.points.back() == p)) rings.points.push_back(p);
    }
    if (rings.points.size() - start >= 3) {
      rings.starts.push_back(rings.points.size());
    } else {
      // Takes the short ring's points back out, so that the next ring begins where the last kept
      // one ended.
      rings.points.resize(start);
    }
  }
  return rings;
}

// Leaves the svg element open for the other writers; WritePlot closes it.
void WriteHeader(Page& out, const Layout& l, const PlotOptions& options, std::size_t levels) {
  const Box& v = l.view;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << Px(v.width) << "\" height=\""
      << Px(v.height) << "\" viewBox=\"" << Px(v.left) << ' ' << Px(v.top) << ' ' << Px(v.width) << ' '
      << Px(v.height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>"
      << (options.title.empty() ? "Contour plot: " + std::to_string(levels) + (levels == 1 ? " level" : " levels")
                                : XmlText(options.title))
      << "</title>\n<rect x=\"" << Px(v.left) << "\" y=\"" << Px(v.top) << "\" width=\"" << Px(v.width)
      << "\" height=\"" << Px(v.height) << "\" fill=\"white\"/>\n";
  const Box& a = l.area;
  // The bands and the lines refer to this clip path by its id, so the name must match in all three
  // places.
  out << "<defs><clipPath id=\"plot-area\"><rect x=\"" << Px(a.left) << "\" y=\"" << Px(a.top) << "\" width=\""
      << Px(a.width) << "\" height=\"" << Px(a.height) << "\"/></clipPath></defs>\n";
}

void WriteAxes(Page& out, const Layout& l, const PlotAxes& axes, const PlotOptions& options) {
  const Box& a = l.area;
  out << "<g id=\"axes\" fill=\"none\" stroke=\"black\" stroke-width=\"1\">\n";
  // Tick labels are gathered while the ticks are written, since they belong in a group with a fill
  // and no stroke, the reverse of the ticks' group.
  std::string labels;
  for (const Tick& t : l.xTicks) {
    const double px = a.left + t.pixel;
    out << "<path d=\"M" << Px(px) << ' ' << Px(a.Bottom()) << "v5\"/>\n";
    labels += "<text x=\"" + Px(px) + "\" y=\"" + Px(a.Bottom() + kTick + kFontSize + 1) +
              "\" text-anchor=\"middle\">" + t.label + "</text>\n";
  }
  for (const Tick& t : l.yTicks) {
    const double py = a.top + t.pixel;
    out << "<path d=\"M" << Px(a.left) << ' ' << Px(py) << "h-5\"/>\n";
    labels += "<text x=\"" + Px(a.left - kTick - kTickGap) + "\" y=\"" + Px(py + 4) + "\" text-anchor=\"end\">" +
              t.label + "</text>\n";
  }
  out << "</g>\n<g id=\"tick-labels\" fill=\"black\">\n" << labels << "</g>\n";
  if (!axes.xLabel.empty()) {
    out << "<text class=\"axis-label\" x=\"" << Px(a.left + a.width / 2) << "\" y=\"" << Px(l.xLabelBaseline)
        << "\" text-anchor=\"middle\">" << XmlText(axes.xLabel) << "</text>\n";
  }
  if (!axes.yLabel.empty()) {
    // The turn is made about the translated point, so the text reads upwards, centred on the
    // area's height.
    out << "<text class=\"axis-label\" transform=\"translate(" << Px(l.yLabelX) << ' '
        << Px(a.top + a.height / 2) << ") rotate(-90)\" text-anchor=\"middle\">" << XmlText(axes.yLabel)
        << "</text>\n";
  }
  if (!options.title.empty()) {
    out << "<text class=\"title\" x=\"" << Px(a.left + a.width / 2) << "\" y=\"" << Px(l.titleBaseline)
        << "\" text-anchor=\"middle\" font-size=\"14\">" << XmlText(options.title) << "</text>\n";
  }
}

// The plot area's outline, drawn over the bands and the lines.
void WritePlotArea(Page& out, const Layout& l) {
  const Box& a = l.area;
  out << "<rect class=\"plot-area\" x=\"" << Px(a.left) << "\" y=\"" << Px(a.top) << "\" width=\"" << Px(a.width)
      << "\" height=\"" << Px(a.height) << "\" fill=\"none\" stroke=\"black\"/>\n";
}

void WriteFooter(Page& out, const Layout& l, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  double y = l.footerBaseline;
  out << "<g id=\"footer\" fill=\"#444\">\n";
  for (const std::string& line : lines) {
    out << "<text x=\"" << Px(kMargin) << "\" y=\"" << Px(y) << "\">" << XmlText(line) << "</text>\n";
    y += kLineHeight;
  }
  out << "</g>\n";
}

void WriteBands(Page& out, const Layout& l, const std::vector<PlotBand>& bands,
                const std::vector<LevelGroup>& groups) {
  if (bands.empty()) return;
  const Mapping map(l);
  // With the even-odd rule a hole stays open whichever way its ring runs.
  out << "<g id=\"bands\" clip-path=\"url(#plot-area)\" stroke=\"none\" fill-rule=\"evenodd\" fill-opacity=\""
      << kBandOpacity << "\">\n";
  for (const PlotBand& band : bands) {
    // The band takes the colour halfway between its ends on the scale. With levels 10, 20 and 40,
    // the band from 20 to 40 lies at (0.5 + 1) / 2 = 0.75.
    const double middle = (ScalePosition(groups, band.minimum) + ScalePosition(groups, band.maximum)) / 2;
    out << "<g class=\"band\" data-min=\"" << ShortestStoredText(band.minimum) << "\" data-max=\""
        << ShortestStoredText(band.maximum) << "\" fill=\"" << ScaleColour(middle) << "\">\n";
    // A path for each polygon, its holes in it.
    for (const auto& polygon : band.polygons) {
      const Chains rings = PolygonRings(map, polygon);
      // A polygon whose rings were all dropped writes no path.
      if (!rings.Count()) continue;
      std::string& d = out.Text();
      d += "<path d=\"";
      for (std::size_t c = 0; c < rings.Count(); ++c) AppendChain(d, rings, c, true);
      out << "\"/>\n";
    }
    out << "</g>\n";
  }
  out << "</g>\n";
}

// The mask and the text both use this transform, so a gap lies exactly under its label.
std::string Rotated(const LineLabel& label) {
  char angle[32];
  std::snprintf(angle, sizeof angle, "%.1f", label.angle);
  return "translate(" + Px(label.x) + ' ' + Px(label.y) + ") rotate(" + angle + ")";
}

// The gaps under the labels, as a mask over the lines.
void WriteLabelMask(Page& out, const Layout& l, const std::vector<LineLabel>& labels) {
  // White parts of the mask show the lines and black parts hide them. The label rectangles name no
  // fill and so take SVG's default, black.
  const Box& a = l.area;
  out << "<defs><mask id=\"label-gaps\" maskUnits=\"userSpaceOnUse\" x=\"" << Px(a.left) << "\" y=\""
      << Px(a.top) << "\" width=\"" << Px(a.width) << "\" height=\"" << Px(a.height) << "\">\n<rect x=\""
      << Px(a.left) << "\" y=\"" << Px(a.top) << "\" width=\"" << Px(a.width) << "\" height=\"" << Px(a.height)
      << "\" fill=\"white\"/>\n";
  for (const LineLabel& label : labels) {
    // Centred on the label's origin with 2 pixels to spare at each end: a label 20 wide gets a gap
    // from -12 to 12. TryAt tests the line over the same length.
    out << "<rect transform=\"" << Rotated(label) << "\" x=\"" << Px(-label.width / 2 - 2) << "\" y=\""
        << Px(-kLineLabelHeight / 2) << "\" width=\"" << Px(label.width + 4) << "\" height=\""
        << Px(kLineLabelHeight) << "\"/>\n";
  }
  out << "</mask></defs>\n";
}

void WriteLineLabels(Page& out, const std::vector<LineLabel>& labels, const std::vector<LevelGroup>& groups) {
  out << "<g id=\"line-labels\" font-size=\"10\" text-anchor=\"middle\">\n";
  for (const LineLabel& label : labels) {
    const LevelGroup& g = groups[label.level];
    // The text is centred across by its anchor; y = 3.5 lowers the baseline so that the digits sit
    // about the middle of the line.
    out << "<text transform=\"" << Rotated(label) << "\" y=\"3.5\" fill=\"" << g.colour << "\">" << XmlText(g.text)
        << "</text>\n";
  }
  out << "</g>\n";
}

std::vector<std::string> FooterLines(const std::string& footer) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < footer.size();) {
    // Without a further newline, find returns npos and min turns it into the end of the text.
    // "a\n\nb" gives "a", an empty line and "b"; a newline at the very end adds no line.
    const std::size_t end = std::min(footer.find('\n', at), footer.size());
    lines.push_back(footer.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void SayWhenLarge(const std::vector<PlotLevel>& levels, const PlotOptions& options) {
  if (!options.progress) return;
  // Counts the points held in lines. Levels that come through segments add nothing, as their size
  // is not known before they are read.
  std::size_t points = 0;
  for (const PlotLevel& level : levels) {
    for (const auto& line : level.lines) points += line.size();
  }
  if (points < kLargePlotPoints) return;
  char text[120];
  std::snprintf(text, sizeof text, "plotting %zu level%s, about %.1f M points ...", levels.size(),
                levels.size() == 1 ? "" : "s", static_cast<double>(points) / 1e6);
  options.progress(text);
}

}  // namespace

PlotResult WritePlot(const PlotAxes& axes, const std::vector<PlotLevel>& levels, const std::vector<PlotBand>& bands,
                     std::ostream& out, const PlotOptions& options) {
  PlotResult result;
  SayWhenLarge(levels, options);
  const std::vector<LevelGroup> groups = GroupLevels(levels);
  std::vector<std::string> marks;
  for (const PlotLevel& level : levels) marks.push_back(level.mark);
  // This first key uses the levels' own marks, because the layout is needed before the sources can
  // be read.
  LayoutSides sides = MakeKey(levels, groups, marks).Sides();
  sides.footer = FooterLines(options.footer);
  Layout layout = MakeLayout(axes, options, sides);
  const std::vector<GroupDrawing> drawings = DrawGroups(layout, levels, groups, marks);
  // The sources' marks may widen the key; the plot area stays as laid out.
  const Key key = MakeKey(levels, groups, marks);
  FitSide(layout, key.Sides());

  // Shared by all groups, so labels also keep clear of those of other levels; earlier groups get
  // the first choice of places.
  std::vector<LineLabel> labels;
  if (options.lineLabels) {
    const Box& a = layout.area;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].text.empty()) continue;
      // A text of 5 characters is taken as 0.64 * 10 * 5 = 32 pixels wide, so lines under 96
      // pixels get no label.
      PlaceLineLabels(drawings[g].chains, g, LabelTextWidth(groups[g].text.size()),
                      {a.left, a.top, a.Right(), a.Bottom()}, labels);
    }
  }
  Page page(out);
  WriteHeader(page, layout, options, groups.size());
  WriteAxes(page, layout, axes, options);
  WriteFooter(page, layout, sides.footer);
  WriteBands(page, layout, bands, groups);
  // The mask is defined further down, which SVG allows, since ids are looked up in the whole
  // document.
  page << "<g id=\"levels\" clip-path=\"url(#plot-area)\"" << (options.lineLabels ? " mask=\"url(#label-gaps)\"" : "")
       << " fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // data is empty for a value that is not finite, so the level's text stands in.
    page << "<g class=\"level\" data-level=\"" << XmlText(groups[g].data.empty() ? groups[g].text : groups[g].data)
         << "\" stroke=\"" << groups[g].colour << "\">\n";
    WriteChains(page, drawings[g].chains);
    page << "</g>\n";
    result.segments += drawings[g].segments;
    result.paths += drawings[g].chains.Count();
  }
  page << "</g>\n";
  WritePlotArea(page, layout);
  if (options.lineLabels) {
    // Written even when no label found a place, because the lines already refer to the mask; it
    // then shows them whole.
    WriteLabelMask(page, layout, labels);
    WriteLineLabels(page, labels, groups);
  }
  WriteKey(page, layout, key, groups);
  page << "</svg>\n";
  // The page goes to the stream before the stream itself is flushed, so that the state read below
  // covers the last bytes too.
  page.Flush();
  out.flush();
  result.levels = groups.size();
  result.lineLabels = labels.size();
  result.written = static_cast<bool>(out);
  return result;
}
