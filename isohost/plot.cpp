#include "isohost/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "isohost/chains.h"
#include "isohost/level_file.h"

namespace {

// The plot is laid out in display pixels: the frame's longer side is
// kFrameSize pixels, and every point is rounded to kResolution steps per
// pixel, fine enough for any zoom a browser offers at that size and coarse
// enough that dense contours collapse into few points.
constexpr double kFrameSize = 600;
constexpr int kResolution = 10;
// The frame's origin is drawn to the same scale, up to this many pixels; a
// larger offset is shortened so that the plot does not drown in margin.
constexpr double kLargestOffset = 300;
// A frame of host units used when the host's frame record is not set.
constexpr double kDefaultOriginX = 100, kDefaultOriginY = 60;
constexpr double kDefaultWidth = 800, kDefaultHeight = 600;
// Room around the frame for tick labels, the caption and the legend.
constexpr double kLabelRoom = 70, kCaptionRoom = 60, kLegendGap = 24, kCharWidth = 7.2;
// Path data is split so that no single attribute grows without bound.
constexpr std::size_t kPathDataLimit = 1 << 16;

struct Range {
  double lo = 0, hi = 1;
};

struct Box {
  double left = 0, top = 0, width = 0, height = 0;
  double Right() const { return left + width; }
  double Bottom() const { return top + height; }
};

struct Frame {
  double originX, originY, width, height;  // host units
};

struct Layout {
  Frame hostFrame;
  Box frame;
  Range x, y;
  Box view;
  std::vector<std::string> notes;
};

// ---------------------------------------------------------------------------
// Text of the SVG.

std::string Tenths(std::int64_t v) {
  std::string out;
  if (v < 0) {
    out += '-';
    v = -v;
  }
  out += std::to_string(v / kResolution);
  if (v % kResolution) {
    out += '.';
    out += static_cast<char>('0' + v % kResolution);
  }
  return out;
}

std::int32_t ToTenths(double px) {
  // Far beyond any page, but within 32 bits: a point this far away is off
  // the frame and clipped in any case.
  constexpr double kLimit = 1e9;
  return static_cast<std::int32_t>(std::llround(std::clamp(px * kResolution, -kLimit, kLimit)));
}

std::string Px(double px) { return Tenths(ToTenths(px)); }

std::string XmlText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c >= 128) {  // names come from the host's memory: bytes read as Latin-1
          char ref[12];
          std::snprintf(ref, sizeof ref, "&#x%X;", c);
          out += ref;
        } else {
          out += c < 32 ? '?' : static_cast<char>(c);
        }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Layout.

bool Finite(double v) { return std::isfinite(v); }

struct DataBounds {
  double xLo = std::numeric_limits<double>::infinity(), xHi = -xLo;
  double yLo = xLo, yHi = -xLo;
  void Add(double x, double y) {
    xLo = std::min(xLo, x), xHi = std::max(xHi, x);
    yLo = std::min(yLo, y), yHi = std::max(yHi, y);
  }
  bool Empty() const { return !(xLo <= xHi); }
};

DataBounds ReadDataBounds(const Registration& r) {
  DataBounds bounds;
  for (const FileRecord& file : r.files) {
    ReadLevelFile(file.name, [&](const Segment& s) {
      bounds.Add(s.x1, s.y1);
      bounds.Add(s.x2, s.y2);
    });
  }
  return bounds;
}

// A range with room in it: a single value gets one unit either side.
Range Widened(double lo, double hi) {
  if (lo == hi) return {lo - std::max(1.0, std::fabs(lo) * 0.05), hi + std::max(1.0, std::fabs(hi) * 0.05)};
  return {lo, hi};
}

Range AxisRange(const AxisRecord& axis, double dataLo, double dataHi, bool haveData, const char* name,
                std::vector<std::string>& notes) {
  if (axis.set && Finite(axis.minimum) && Finite(axis.maximum)) {
    return Widened(axis.minimum, axis.maximum);
  }
  notes.push_back(std::string(name) + " axis not registered: the data's range");
  return haveData ? Widened(dataLo, dataHi) : Range{0, 1};
}

Frame HostFrame(const FrameRecord& frame, std::vector<std::string>& notes) {
  if (frame.set && frame.width > 0 && frame.height > 0) {
    return {static_cast<double>(frame.originX), static_cast<double>(frame.originY),
            static_cast<double>(frame.width), static_cast<double>(frame.height)};
  }
  notes.push_back(frame.set ? "frame of no size: a frame of 800 x 600 at (100, 60) instead"
                            : "frame not registered: a frame of 800 x 600 at (100, 60) instead");
  return {kDefaultOriginX, kDefaultOriginY, kDefaultWidth, kDefaultHeight};
}

Box FrameBox(const Frame& frame) {
  const double scale = kFrameSize / std::max(frame.width, frame.height);
  const auto offset = [&](double origin) {
    return std::clamp(origin * scale, -kLargestOffset, kLargestOffset);
  };
  return {offset(frame.originX), offset(frame.originY), frame.width * scale, frame.height * scale};
}

std::size_t LongestLegendText(const Registration& r) {
  std::size_t longest = 20;
  for (const FileRecord& file : r.files) longest = std::max(longest, file.name.size() + 20);
  return longest;
}

Layout MakeLayout(const Registration& r) {
  Layout layout;
  const bool needData = !r.xAxis.set || !r.yAxis.set;
  const DataBounds data = needData ? ReadDataBounds(r) : DataBounds{};
  layout.x = AxisRange(r.xAxis, data.xLo, data.xHi, !data.Empty(), "x", layout.notes);
  layout.y = AxisRange(r.yAxis, data.yLo, data.yHi, !data.Empty(), "y", layout.notes);
  layout.hostFrame = HostFrame(r.frame, layout.notes);
  layout.frame = FrameBox(layout.hostFrame);
  const Box& f = layout.frame;
  const double legendRight = f.Right() + kLegendGap + 32 + kCharWidth * LongestLegendText(r);
  const double legendBottom = f.top + 20.0 * (r.files.size() + 1);
  layout.view.left = std::min(0.0, f.left - kLabelRoom);
  layout.view.top = std::min(0.0, f.top - 30);
  layout.view.width = std::max(legendRight, f.Right() + kLabelRoom) - layout.view.left;
  layout.view.height =
      std::max(legendBottom, f.Bottom() + kCaptionRoom + 16.0 * layout.notes.size()) - layout.view.top;
  return layout;
}

double MapX(const Layout& l, double x) {
  return l.frame.left + (x - l.x.lo) / (l.x.hi - l.x.lo) * l.frame.width;
}
double MapY(const Layout& l, double y) {
  return l.frame.Bottom() - (y - l.y.lo) / (l.y.hi - l.y.lo) * l.frame.height;
}

// ---------------------------------------------------------------------------
// Drawing.

void WriteHeader(std::ostream& out, const Layout& l, std::size_t levels) {
  const Box& v = l.view;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << Px(v.width)
      << "\" height=\"" << Px(v.height) << "\" viewBox=\"" << Px(v.left) << ' ' << Px(v.top) << ' '
      << Px(v.width) << ' ' << Px(v.height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>Contour plot: " << levels << " level file" << (levels == 1 ? "" : "s") << "</title>\n"
      << "<rect x=\"" << Px(v.left) << "\" y=\"" << Px(v.top) << "\" width=\"" << Px(v.width)
      << "\" height=\"" << Px(v.height) << "\" fill=\"white\"/>\n";
  const Box& f = l.frame;
  out << "<defs><clipPath id=\"frame\"><rect x=\"" << Px(f.left) << "\" y=\"" << Px(f.top)
      << "\" width=\"" << Px(f.width) << "\" height=\"" << Px(f.height)
      << "\"/></clipPath></defs>\n";
}

void WriteAxes(std::ostream& out, const Layout& l) {
  const Box& f = l.frame;
  out << "<g id=\"axes\" fill=\"none\" stroke=\"black\" stroke-width=\"1\">\n"
      << "<rect x=\"" << Px(f.left) << "\" y=\"" << Px(f.top) << "\" width=\"" << Px(f.width)
      << "\" height=\"" << Px(f.height) << "\"/>\n";
  std::string labels;
  double step = 0;
  const double slack = 0.01;  // a tick on the frame's edge, up to rounding
  for (double t : AxisTicks(l.x.lo, l.x.hi, std::clamp(static_cast<int>(f.width / 90), 2, 10), step)) {
    const double px = MapX(l, t);
    if (px < f.left - slack || px > f.Right() + slack) continue;
    out << "<path d=\"M" << Px(px) << ' ' << Px(f.Bottom()) << "v5\"/>\n";
    labels += "<text x=\"" + Px(px) + "\" y=\"" + Px(f.Bottom() + 18) +
              "\" text-anchor=\"middle\">" + TickLabel(t, step) + "</text>\n";
  }
  for (double t : AxisTicks(l.y.lo, l.y.hi, std::clamp(static_cast<int>(f.height / 60), 2, 10), step)) {
    const double py = MapY(l, t);
    if (py < f.top - slack || py > f.Bottom() + slack) continue;
    out << "<path d=\"M" << Px(f.left) << ' ' << Px(py) << "h-5\"/>\n";
    labels += "<text x=\"" + Px(f.left - 8) + "\" y=\"" + Px(py + 4) + "\" text-anchor=\"end\">" +
              TickLabel(t, step) + "</text>\n";
  }
  out << "</g>\n<g id=\"tick-labels\" fill=\"black\">\n" << labels << "</g>\n";
}

void WriteCaption(std::ostream& out, const Layout& l) {
  char range[200];
  std::snprintf(range, sizeof range, "frame at (%g, %g), size %g x %g; x from %.9g to %.9g, y from %.9g to %.9g",
                l.hostFrame.originX, l.hostFrame.originY, l.hostFrame.width, l.hostFrame.height,
                l.x.lo, l.x.hi, l.y.lo, l.y.hi);
  double y = l.frame.Bottom() + 40;
  out << "<g id=\"caption\" fill=\"#444\"><text x=\"" << Px(l.frame.left) << "\" y=\"" << Px(y)
      << "\">" << range << "</text>\n";
  for (const std::string& note : l.notes) {
    y += 16;
    out << "<text x=\"" << Px(l.frame.left) << "\" y=\"" << Px(y) << "\">" << XmlText(note) << "</text>\n";
  }
  out << "</g>\n";
}

// Writes the chains as path elements: an absolute move to each chain's
// start, then its points relative to the one before.
void WriteChains(std::ostream& out, const Chains& chains) {
  std::string d;
  for (std::size_t c = 0; c < chains.Count(); ++c) {
    const std::size_t begin = chains.starts[c], end = chains.starts[c + 1];
    PlotPoint last = chains.points[begin];
    d += 'M' + Tenths(last.x) + ' ' + Tenths(last.y) + 'l';
    for (std::size_t i = begin + 1; i < end; ++i) {
      const PlotPoint p = chains.points[i];
      const std::string dx = Tenths(std::int64_t{p.x} - last.x);
      const std::string dy = Tenths(std::int64_t{p.y} - last.y);
      if (i > begin + 1 && dx[0] != '-') d += ' ';
      d += dx;
      if (dy[0] != '-') d += ' ';
      d += dy;
      last = p;
    }
    if (d.size() > kPathDataLimit || c + 1 == chains.Count()) {
      out << "<path d=\"" << d << "\"/>\n";
      d.clear();
    }
  }
}

struct LegendEntry {
  std::string colour;
  std::string level;
  std::string name;
  bool missing = false;
};

// Draws one level file; returns its legend entry.
LegendEntry WriteLevel(std::ostream& out, const Layout& l, const FileRecord& file, std::size_t i,
                       std::size_t n, PlotResult& result) {
  std::vector<PlotSegment> segments;
  const LevelFileInfo info = ReadLevelFile(file.name, [&](const Segment& s) {
    segments.push_back({{ToTenths(MapX(l, s.x1)), ToTenths(MapY(l, s.y1))},
                        {ToTenths(MapX(l, s.x2)), ToTenths(MapY(l, s.y2))}});
  });
  LegendEntry entry{LevelColour(i, n), info.levelText, file.name, !info.readable};
  if (!info.readable) result.problems.push_back(file.name + ": " + info.error);
  if (info.badLines) {
    result.problems.push_back(file.name + ": " + std::to_string(info.badLines) +
                              " lines that are not segments, passed over");
  }
  result.segments += info.segments;
  const Chains chains = JoinSegments(std::move(segments));
  result.paths += chains.Count();
  out << "<g id=\"level" << file.entry << "\" stroke=\"" << entry.colour << "\">\n";
  WriteChains(out, chains);
  out << "</g>\n";
  return entry;
}

void WriteLegend(std::ostream& out, const Layout& l, const std::vector<LegendEntry>& entries) {
  const double x = l.frame.Right() + kLegendGap;
  out << "<g id=\"legend\">\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    const double y = l.frame.top + 14 + 20.0 * i;
    out << "<path d=\"M" << Px(x) << ' ' << Px(y - 4) << "h24\" stroke=\"" << e.colour
        << "\" stroke-width=\"2\"/>\n<text x=\"" << Px(x + 32) << "\" y=\"" << Px(y) << "\">"
        << XmlText(e.missing ? "(not readable)" : e.level)
        << " <tspan fill=\"#777\">" << XmlText(e.name) << "</tspan></text>\n";
  }
  out << "</g>\n";
}

}  // namespace

PlotResult WritePlot(const Registration& registration, std::ostream& out) {
  PlotResult result;
  const Layout layout = MakeLayout(registration);
  const std::size_t n = registration.files.size();
  WriteHeader(out, layout, n);
  WriteAxes(out, layout);
  WriteCaption(out, layout);
  std::vector<LegendEntry> legend;
  out << "<g id=\"levels\" clip-path=\"url(#frame)\" fill=\"none\" stroke-width=\"1\" "
         "stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
  for (std::size_t i = 0; i < n; ++i) {
    legend.push_back(WriteLevel(out, layout, registration.files[i], i, n, result));
  }
  out << "</g>\n";
  WriteLegend(out, layout, legend);
  out << "</svg>\n";
  out.flush();
  result.levels = n;
  result.written = static_cast<bool>(out);
  return result;
}

std::vector<double> AxisTicks(double lo, double hi, int count, double& step) {
  if (lo > hi) std::swap(lo, hi);
  step = 0;
  if (!(hi > lo) || !Finite(hi - lo) || count < 1) return {lo};
  const double raw = (hi - lo) / count;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  step = magnitude * (norm < 1.5 ? 1 : norm < 3.5 ? 2 : norm < 7.5 ? 5 : 10);
  std::vector<double> ticks;
  const double first = std::ceil(lo / step - 1e-9);
  for (double k = first; k * step <= hi + step * 1e-9 && ticks.size() < 100; ++k) {
    ticks.push_back(k * step);
  }
  return ticks;
}

std::string TickLabel(double value, double step) {
  if (step > 0 && std::fabs(value) < step * 1e-6) value = 0;
  char text[40];
  if (step <= 0 || step < 1e-6 || std::fabs(value) >= 1e9) {
    std::snprintf(text, sizeof text, "%.6g", value);
  } else {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
  }
  return text;
}

std::string LevelColour(std::size_t i, std::size_t n) {
  // Hue from 240 degrees (blue) down to 0 (red), saturation 0.85, value 0.8.
  const double hue = n <= 1 ? 240 : 240.0 * (1.0 - static_cast<double>(i) / (n - 1));
  const double v = 0.8, c = v * 0.85;
  const double h = hue / 60;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 1) r = c, g = x;
  else if (h < 2) r = x, g = c;
  else if (h < 3) g = c, b = x;
  else if (h < 4) g = x, b = c;
  else if (h < 5) r = x, b = c;
  else r = c, b = x;
  const double m = v - c;
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<int>(std::lround((r + m) * 255)),
                static_cast<int>(std::lround((g + m) * 255)), static_cast<int>(std::lround((b + m) * 255)));
  return colour;
}
