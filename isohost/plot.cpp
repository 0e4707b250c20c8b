#include "isohost/plot.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "isohost/chains.h"
#include "isohost/level_file.h"
#include "isohost/line_labels.h"

namespace {

// The plot is laid out in display pixels: the frame's longer side is
// kFrameSize pixels, and every point is rounded to kResolution steps per
// pixel, fine enough for any zoom a browser offers at that size and coarse
// enough that dense contours collapse into few points.
constexpr double kFrameSize = 600;
constexpr int kResolution = 10;
// A frame of host units used when the host's frame record is not set.
constexpr double kDefaultOriginX = 100, kDefaultOriginY = 60;
constexpr double kDefaultWidth = 800, kDefaultHeight = 600;
// Text at 12 pixels: the widest character advance of the usual sans-serif
// fonts (DejaVu Sans digits are 0.636 em), and the height of a line.
constexpr double kFontSize = 12, kCharWidth = 0.64 * kFontSize, kLineHeight = 16;
constexpr double kTick = 5, kTickGap = 3, kMargin = 12, kLegendRow = 18, kLegendGap = 24;
// Path data is split so that no single attribute grows without bound.
constexpr std::size_t kPathDataLimit = 1 << 16;
// Output is collected and written in pieces of this size.
constexpr std::size_t kOutputChunk = 1 << 20;
// Level files of more bytes than this together take long enough (about a
// tenth of a second) to say that the plot is being made.
constexpr std::uintmax_t kLargePlotBytes = 64u << 20;
// Level files read and joined at once: 20 levels are the most a run makes,
// and each thread holds a 1 MiB read buffer and its level's points.
constexpr std::size_t kMostPlotThreads = 8;
// A segment line as the contour run writes it.
constexpr double kSegmentLineBytes = 70;

struct Range {
  double lo = 0, hi = 1;
};

struct Box {
  double left = 0, top = 0, width = 0, height = 0;
  double Right() const { return left + width; }
  double Bottom() const { return top + height; }
};

struct Frame {
  double originX, originY, width, height;  // host units, as drawn
};

struct Tick {
  double pixel;
  std::string label;
};

struct Layout {
  Frame hostFrame;
  Box frame;
  Range x, y;
  double xScale = 1, yScale = 1;  // pixels per data unit
  std::vector<Tick> xTicks, yTicks;
  double legendLeft = 0;
  Box view;
  std::string frameText;
  std::vector<std::string> notes;
};

// ---------------------------------------------------------------------------
// Text of the SVG.

void AppendTenths(std::string& out, std::int64_t v) {
  char text[24];
  char* end = text;
  if (v < 0) {
    *end++ = '-';
    v = -v;
  }
  end = std::to_chars(end, text + sizeof text, v / kResolution).ptr;
  if (v % kResolution) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + v % kResolution);
  }
  out.append(text, end);
}

std::string Tenths(std::int64_t v) {
  std::string out;
  AppendTenths(out, v);
  return out;
}

// Far beyond any page, but within 32 bits: a point this far away is off
// the frame and clipped in any case.
constexpr double kTenthsLimit = 1e9;

std::int32_t ClampedTenths(double tenths) {
  return static_cast<std::int32_t>(std::lrint(std::clamp(tenths, -kTenthsLimit, kTenthsLimit)));
}

std::int32_t ToTenths(double px) { return ClampedTenths(px * kResolution); }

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

double TextWidth(const std::string& text) { return kCharWidth * static_cast<double>(text.size()); }

// Collects the document and hands it to the stream in large pieces.
class Page {
 public:
  explicit Page(std::ostream& out) : out_(out) { text_.reserve(kOutputChunk + kPathDataLimit + 4096); }
  ~Page() { Flush(); }
  std::string& Text() { return text_; }
  Page& operator<<(const std::string& s) {
    text_ += s;
    return Spill();
  }
  Page& operator<<(char c) {
    text_ += c;
    return *this;
  }
  Page& operator<<(const char* s) {
    text_ += s;
    return Spill();
  }
  void Flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }
  Page& Spill() {
    if (text_.size() >= kOutputChunk) Flush();
    return *this;
  }

 private:
  std::ostream& out_;
  std::string text_;
};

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
    ReadLevelFile(file.name, [&](const Segment* s, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) bounds.Add(s[i].x1, s[i].y1), bounds.Add(s[i].x2, s[i].y2);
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

// The frame as drawn, and the caption's words for it. Its sizes are 16-bit
// words holding the low 16 bits of a product: one that came out negative
// is read as the unsigned value it most likely was, and the caption says so.
Frame HostFrame(const FrameRecord& frame, std::string& text, std::vector<std::string>& notes) {
  const auto drawn = [](std::int16_t word) { return word < 0 ? word + 65536.0 : static_cast<double>(word); };
  text = "host frame (16-bit words, as registered): origin (" + std::to_string(frame.originX) + ", " +
         std::to_string(frame.originY) + "), size " + std::to_string(frame.width) + " x " +
         std::to_string(frame.height);
  if (frame.set && frame.width != 0 && frame.height != 0) {
    if (frame.width < 0 || frame.height < 0) {
      text += "; a size above 32767 wraps: drawn as " + std::to_string(static_cast<int>(drawn(frame.width))) +
              " x " + std::to_string(static_cast<int>(drawn(frame.height)));
    }
    return {static_cast<double>(frame.originX), static_cast<double>(frame.originY), drawn(frame.width),
            drawn(frame.height)};
  }
  if (!frame.set) text = "host frame not registered";
  notes.push_back(frame.set ? "frame of no size: a frame of 800 x 600 at (100, 60) instead"
                            : "frame not registered: a frame of 800 x 600 at (100, 60) instead");
  return {kDefaultOriginX, kDefaultOriginY, kDefaultWidth, kDefaultHeight};
}

// Ticks along an axis of pixels length for range r, as many as fit: each
// label's extent along the axis (room(label)) with a gap between them.
template <typename Room>
std::vector<Tick> FittingTicks(const Range& r, double pixels, bool reversed, const Room& room) {
  std::vector<Tick> ticks;
  for (int count = std::clamp(static_cast<int>(pixels / 40), 1, 12); count >= 1; --count) {
    double step = 0;
    const std::vector<double> values = AxisTicks(r.lo, r.hi, count, step);
    ticks.clear();
    double widest = 0;
    const double slack = 0.01;  // a tick on the frame's edge, up to rounding
    for (double v : values) {
      double at = (v - r.lo) / (r.hi - r.lo) * pixels;
      if (reversed) at = pixels - at;
      if (at < -slack || at > pixels + slack) continue;
      ticks.push_back({at, TickLabel(v, step)});
      widest = std::max(widest, room(ticks.back().label));
    }
    const double spacing = step / std::fabs(r.hi - r.lo) * pixels;
    if (ticks.size() < 2 || spacing >= widest + 2 * kCharWidth) break;
  }
  return ticks;
}

std::size_t LongestLegendText(const Registration& r, const std::vector<std::string>& values) {
  std::size_t longest = 16;
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    longest = std::max(longest, values[i].size() + 2 + r.files[i].name.size());
  }
  return longest;
}

Layout MakeLayout(const Registration& r, const std::vector<std::string>& values) {
  Layout layout;
  const bool needData = !r.xAxis.set || !r.yAxis.set;
  const DataBounds data = needData ? ReadDataBounds(r) : DataBounds{};
  layout.x = AxisRange(r.xAxis, data.xLo, data.xHi, !data.Empty(), "x", layout.notes);
  layout.y = AxisRange(r.yAxis, data.yLo, data.yHi, !data.Empty(), "y", layout.notes);
  layout.hostFrame = HostFrame(r.frame, layout.frameText, layout.notes);
  const Frame& hf = layout.hostFrame;
  const double scale = kFrameSize / std::max(hf.width, hf.height);
  Box& f = layout.frame;
  f.width = hf.width * scale;
  f.height = hf.height * scale;
  layout.xScale = f.width / (layout.x.hi - layout.x.lo);
  layout.yScale = f.height / (layout.y.hi - layout.y.lo);
  layout.xTicks = FittingTicks(layout.x, f.width, false, TextWidth);
  layout.yTicks = FittingTicks(layout.y, f.height, true, [](const std::string&) { return kFontSize; });
  // The frame where its labels fit, not at its registered origin (which the
  // caption gives): left of it the widest y label, above it half a label.
  double widestY = 0;
  for (const Tick& t : layout.yTicks) widestY = std::max(widestY, TextWidth(t.label));
  double halfX = 0;  // how far the x labels reach beyond the frame's sides
  for (const Tick& t : layout.xTicks) {
    halfX = std::max({halfX, TextWidth(t.label) / 2 - t.pixel, t.pixel + TextWidth(t.label) / 2 - f.width});
  }
  f.left = std::max(kMargin + widestY + kTickGap + kTick, kMargin + halfX);
  f.top = kMargin + kFontSize / 2;
  layout.legendLeft = f.Right() + std::max(kLegendGap, halfX + kMargin);
  const double legendRight = layout.legendLeft + 32 + kCharWidth * LongestLegendText(r, values);
  const double legendBottom = f.top + kLegendRow * (r.files.size() + 0.5);
  const std::size_t captionLines = 2 + layout.notes.size();
  std::size_t captionWidth = layout.frameText.size();
  for (const std::string& note : layout.notes) captionWidth = std::max(captionWidth, note.size());
  layout.view = {0, 0,
                 std::max({legendRight, f.Right() + halfX, kMargin + kCharWidth * captionWidth}) + kMargin,
                 std::max(legendBottom, f.Bottom() + 24 + kLineHeight * captionLines) + kMargin};
  return layout;
}

// ---------------------------------------------------------------------------
// Drawing.

void WriteHeader(Page& out, const Layout& l, std::size_t levels) {
  const Box& v = l.view;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << Px(v.width) << "\" height=\""
      << Px(v.height) << "\" viewBox=\"" << Px(v.left) << ' ' << Px(v.top) << ' ' << Px(v.width) << ' '
      << Px(v.height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>Contour plot: " << std::to_string(levels) << " level file" << (levels == 1 ? "" : "s")
      << "</title>\n<rect x=\"" << Px(v.left) << "\" y=\"" << Px(v.top) << "\" width=\"" << Px(v.width)
      << "\" height=\"" << Px(v.height) << "\" fill=\"white\"/>\n";
  const Box& f = l.frame;
  out << "<defs><clipPath id=\"frame\"><rect x=\"" << Px(f.left) << "\" y=\"" << Px(f.top) << "\" width=\""
      << Px(f.width) << "\" height=\"" << Px(f.height) << "\"/></clipPath></defs>\n";
}

void WriteAxes(Page& out, const Layout& l) {
  const Box& f = l.frame;
  out << "<g id=\"axes\" fill=\"none\" stroke=\"black\" stroke-width=\"1\">\n<rect x=\"" << Px(f.left)
      << "\" y=\"" << Px(f.top) << "\" width=\"" << Px(f.width) << "\" height=\"" << Px(f.height) << "\"/>\n";
  std::string labels;
  for (const Tick& t : l.xTicks) {
    const double px = f.left + t.pixel;
    out << "<path d=\"M" << Px(px) << ' ' << Px(f.Bottom()) << "v5\"/>\n";
    labels += "<text x=\"" + Px(px) + "\" y=\"" + Px(f.Bottom() + kTick + kFontSize + 1) +
              "\" text-anchor=\"middle\">" + t.label + "</text>\n";
  }
  for (const Tick& t : l.yTicks) {
    const double py = f.top + t.pixel;
    out << "<path d=\"M" << Px(f.left) << ' ' << Px(py) << "h-5\"/>\n";
    labels += "<text x=\"" + Px(f.left - kTick - kTickGap) + "\" y=\"" + Px(py + 4) +
              "\" text-anchor=\"end\">" + t.label + "</text>\n";
  }
  out << "</g>\n<g id=\"tick-labels\" fill=\"black\">\n" << labels << "</g>\n";
}

void WriteCaption(Page& out, const Layout& l) {
  char range[200];
  std::snprintf(range, sizeof range, "x from %.9g to %.9g, y from %.9g to %.9g", l.x.lo, l.x.hi, l.y.lo, l.y.hi);
  std::vector<std::string> lines = {range, l.frameText};
  lines.insert(lines.end(), l.notes.begin(), l.notes.end());
  double y = l.frame.Bottom() + kTick + kFontSize + 1 + 24;
  out << "<g id=\"caption\" fill=\"#444\">\n";
  for (const std::string& line : lines) {
    out << "<text x=\"" << Px(kMargin) << "\" y=\"" << Px(y) << "\">" << XmlText(line) << "</text>\n";
    y += kLineHeight;
  }
  out << "</g>\n";
}

// Writes the chains as path elements: an absolute move to each chain's
// start, then its points relative to the one before.
void WriteChains(Page& out, const Chains& chains) {
  std::string& d = out.Text();
  std::size_t pathStart = std::string::npos;
  for (std::size_t c = 0; c < chains.Count(); ++c) {
    if (pathStart == std::string::npos) {
      d += "<path d=\"";
      pathStart = d.size();
    }
    const std::size_t begin = chains.starts[c], end = chains.starts[c + 1];
    PlotPoint last = chains.points[begin];
    d += 'M';
    AppendTenths(d, last.x);
    d += ' ';
    AppendTenths(d, last.y);
    d += 'l';
    for (std::size_t i = begin + 1; i < end; ++i) {
      const PlotPoint p = chains.points[i];
      const std::int64_t dx = std::int64_t{p.x} - last.x, dy = std::int64_t{p.y} - last.y;
      if (i > begin + 1 && dx >= 0) d += ' ';
      AppendTenths(d, dx);
      if (dy >= 0) d += ' ';
      AppendTenths(d, dy);
      last = p;
    }
    if (d.size() - pathStart > kPathDataLimit || c + 1 == chains.Count()) {
      d += "\"/>\n";
      pathStart = std::string::npos;
      out.Spill();
    }
  }
}

struct LegendEntry {
  std::string colour;
  std::string level;
  std::string name;
  std::string mark;  // why the file is not drawn whole, or empty
};

// A level file read and its segments joined, ready to be drawn.
struct LevelDrawing {
  LevelFileInfo info;
  Chains chains;
};

LevelDrawing ReadLevel(const Layout& l, const std::string& name) {
  ChainBuilder builder;
  const double x0 = (l.frame.left - l.x.lo * l.xScale) * kResolution, xs = l.xScale * kResolution;
  const double y0 = (l.frame.Bottom() + l.y.lo * l.yScale) * kResolution, ys = -l.yScale * kResolution;
  std::vector<PlotSegment> mapped;
  LevelDrawing drawing;
  drawing.info = ReadLevelFile(name, [&](const Segment* s, std::size_t count) {
    mapped.resize(std::max(mapped.size(), count));
    for (std::size_t k = 0; k < count; ++k) {
      mapped[k] = {{ClampedTenths(x0 + s[k].x1 * xs), ClampedTenths(y0 + s[k].y1 * ys)},
                   {ClampedTenths(x0 + s[k].x2 * xs), ClampedTenths(y0 + s[k].y2 * ys)}};
    }
    builder.Add(mapped.data(), count);
  });
  drawing.chains = builder.Finish();
  return drawing;
}

// Reads and joins every level file, several at a time on the cores there
// are: each file's chains depend on that file alone, and the page is
// written from them in file order afterwards, so it is the same on any
// number of threads.
std::vector<LevelDrawing> ReadLevels(const Layout& l, const Registration& r) {
  const std::size_t n = r.files.size();
  std::vector<LevelDrawing> drawings(n);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) drawings[i] = ReadLevel(l, r.files[i].name);
  };
  cpu_set_t cores;
  const int available = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  const std::size_t threads = std::min<std::size_t>({n, static_cast<std::size_t>(std::max(available, 1)),
                                                     kMostPlotThreads});
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones there are do the rest
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return drawings;
}

// Draws one level file from its drawing; returns its legend entry.
LegendEntry WriteLevel(Page& out, const Layout& l, const FileRecord& file, std::size_t i,
                       const std::vector<std::string>& values, const PlotOptions& options,
                       const LevelDrawing& drawing, std::vector<LineLabel>& labels, PlotResult& result) {
  const std::size_t n = values.size();
  const LevelFileInfo& info = drawing.info;
  const Chains& chains = drawing.chains;
  LegendEntry entry{LevelColour(i, n), values[i], file.name, ""};
  if (!info.readable) {
    entry.mark = "(not readable)";
    result.problems.push_back(file.name + ": " + info.error);
  } else if (info.damaged) {
    entry.mark = "(damaged)";
    result.problems.push_back(file.name + ": " + info.error);
  }
  if (info.badLines) {
    result.problems.push_back(file.name + ": " + std::to_string(info.badLines) +
                              " lines that are not segments, passed over");
  }
  result.segments += info.segments;
  result.paths += chains.Count();
  out << "<g id=\"level" << std::to_string(file.entry) << "\" stroke=\"" << entry.colour << "\">\n";
  WriteChains(out, chains);
  out << "</g>\n";
  if (options.lineLabels && !values[i].empty()) {
    const Box& f = l.frame;
    PlaceLineLabels(chains, i, LabelTextWidth(values[i].size()), {f.left, f.top, f.Right(), f.Bottom()}, labels);
  }
  return entry;
}

std::string Rotated(const LineLabel& label) {
  char angle[32];
  std::snprintf(angle, sizeof angle, "%.1f", label.angle);
  return "translate(" + Px(label.x) + ' ' + Px(label.y) + ") rotate(" + angle + ")";
}

// The gaps under the labels, as a mask over the lines, and the labels.
void WriteLabelMask(Page& out, const Layout& l, const std::vector<LineLabel>& labels) {
  const Box& f = l.frame;
  out << "<defs><mask id=\"label-gaps\" maskUnits=\"userSpaceOnUse\" x=\"" << Px(f.left) << "\" y=\""
      << Px(f.top) << "\" width=\"" << Px(f.width) << "\" height=\"" << Px(f.height) << "\">\n<rect x=\""
      << Px(f.left) << "\" y=\"" << Px(f.top) << "\" width=\"" << Px(f.width) << "\" height=\"" << Px(f.height)
      << "\" fill=\"white\"/>\n";
  for (const LineLabel& label : labels) {
    out << "<rect transform=\"" << Rotated(label) << "\" x=\"" << Px(-label.width / 2 - 2) << "\" y=\""
        << Px(-kLineLabelHeight / 2) << "\" width=\"" << Px(label.width + 4) << "\" height=\""
        << Px(kLineLabelHeight) << "\"/>\n";
  }
  out << "</mask></defs>\n";
}

void WriteLineLabels(Page& out, const std::vector<LineLabel>& labels, const std::vector<std::string>& values) {
  out << "<g id=\"line-labels\" font-size=\"10\" text-anchor=\"middle\">\n";
  for (const LineLabel& label : labels) {
    out << "<text transform=\"" << Rotated(label) << "\" y=\"3.5\" fill=\""
        << LevelColour(label.level, values.size()) << "\">" << XmlText(values[label.level]) << "</text>\n";
  }
  out << "</g>\n";
}

void WriteLegend(Page& out, const Layout& l, const std::vector<LegendEntry>& entries) {
  const double x = l.legendLeft;
  out << "<g id=\"legend\">\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    const double y = l.frame.top + 12 + kLegendRow * i;
    out << "<path d=\"M" << Px(x) << ' ' << Px(y - 4) << "h24\" stroke=\"" << e.colour
        << "\" stroke-width=\"2\"/>\n<text x=\"" << Px(x + 32) << "\" y=\"" << Px(y) << "\">"
        << XmlText(e.mark.empty() ? e.level : e.level.empty() ? e.mark : e.level + " " + e.mark)
        << " <tspan fill=\"#777\">" << XmlText(e.name) << "</tspan></text>\n";
  }
  out << "</g>\n";
}

// The legend's text of each file's level: its first line, shortened.
std::vector<std::string> LegendValues(const Registration& r) {
  std::vector<std::optional<double>> values;
  std::vector<int> digits;
  std::vector<std::string> texts;
  for (const FileRecord& file : r.files) {
    const LevelFileInfo info = ReadLevelLine(file.name);
    int d = 0;
    values.push_back(LevelValue(info.levelText, d));
    digits.push_back(d);
    texts.push_back(info.levelText.substr(0, 24));
  }
  const std::vector<std::string> shortest = LevelValueTexts(values, digits);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (values[i]) texts[i] = shortest[i];
  }
  return texts;
}

// Tells options.progress about a large plot before it starts.
void SayWhenLarge(const Registration& r, const PlotOptions& options) {
  if (!options.progress) return;
  std::uintmax_t bytes = 0;
  for (const FileRecord& file : r.files) {
    struct stat info;
    if (stat(file.name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += info.st_size;
  }
  if (bytes < kLargePlotBytes) return;
  char text[120];
  std::snprintf(text, sizeof text, "plotting %zu level%s, about %.1f M segments ...", r.files.size(),
                r.files.size() == 1 ? "" : "s", static_cast<double>(bytes) / kSegmentLineBytes / 1e6);
  options.progress(text);
}

}  // namespace

PlotResult WritePlot(const Registration& registration, std::ostream& out, const PlotOptions& options) {
  PlotResult result;
  SayWhenLarge(registration, options);
  const std::vector<std::string> values = LegendValues(registration);
  const Layout layout = MakeLayout(registration, values);
  const std::size_t n = registration.files.size();
  Page page(out);
  WriteHeader(page, layout, n);
  WriteAxes(page, layout);
  WriteCaption(page, layout);
  std::vector<LegendEntry> legend;
  std::vector<LineLabel> labels;
  page << "<g id=\"levels\" clip-path=\"url(#frame)\"" << (options.lineLabels ? " mask=\"url(#label-gaps)\"" : "")
       << " fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
  const std::vector<LevelDrawing> drawings = ReadLevels(layout, registration);
  for (std::size_t i = 0; i < n; ++i) {
    legend.push_back(
        WriteLevel(page, layout, registration.files[i], i, values, options, drawings[i], labels, result));
  }
  page << "</g>\n";
  if (options.lineLabels) {
    WriteLabelMask(page, layout, labels);
    WriteLineLabels(page, labels, values);
  }
  WriteLegend(page, layout, legend);
  page << "</svg>\n";
  page.Flush();
  out.flush();
  result.levels = n;
  result.lineLabels = labels.size();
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
  // Viridis at nine evenly spaced points, interpolated in sRGB; the levels
  // use it from 0 to kTop, since its palest yellow is hard to see on white.
  static constexpr unsigned char kAnchors[9][3] = {
      {0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b}, {0x2c, 0x72, 0x8e}, {0x21, 0x91, 0x8c},
      {0x28, 0xae, 0x80}, {0x5e, 0xc9, 0x62}, {0xad, 0xdc, 0x30}, {0xfd, 0xe7, 0x25}};
  constexpr double kTop = 0.88;
  const double t = n <= 1 ? 0 : kTop * static_cast<double>(i) / static_cast<double>(n - 1);
  const double at = std::clamp(t, 0.0, 1.0) * 8;
  const int k = std::min(7, static_cast<int>(at));
  const double f = at - k;
  char colour[8];
  int rgb[3];
  for (int c = 0; c < 3; ++c) {
    rgb[c] = static_cast<int>(std::lround(kAnchors[k][c] + f * (kAnchors[k + 1][c] - kAnchors[k][c])));
  }
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return colour;
}

std::optional<double> LevelValue(const std::string& text, int& digits) {
  double value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || !Finite(value)) return std::nullopt;
  // Significant digits: those of the mantissa from its first non-zero one.
  digits = 0;
  bool leading = true;
  for (const char* p = begin; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (*p != '0') leading = false;
    if (!leading) ++digits;
  }
  digits = std::clamp(digits, 1, 17);
  return value;
}

namespace {

// v with d significant digits, as %g writes it but without an exponent for
// whole numbers below 10^15 (150, not 1.5e+02); small ones keep theirs
// (1e-05), as %g gives 0.0001 and larger without one.
std::string SignificantText(double v, int d) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*g", d, v);
  const char* e = std::strchr(text, 'e');
  if (e == nullptr) return text;
  const int exponent = std::atoi(e + 1);
  if (exponent < 0 || exponent >= 15) return text;
  std::snprintf(text, sizeof text, "%.*f", std::max(0, d - 1 - exponent), std::strtod(text, nullptr));
  return text;
}

}  // namespace

std::vector<std::string> LevelValueTexts(const std::vector<std::optional<double>>& values,
                                         const std::vector<int>& digits) {
  std::vector<double> sorted;
  for (const auto& v : values) {
    if (v) sorted.push_back(*v);
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> texts(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) continue;
    const double v = *values[i];
    // The nearest other level's distance; none: only this one's own digits count.
    double gap = std::numeric_limits<double>::infinity();
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), v);
    const auto after = std::upper_bound(sorted.begin(), sorted.end(), v);
    if (at != sorted.begin()) gap = v - at[-1];
    if (after != sorted.end()) gap = std::min(gap, *after - v);
    for (int d = 1; d <= digits[i]; ++d) {
      texts[i] = SignificantText(v, d);
      if (d == digits[i] || std::fabs(std::strtod(texts[i].c_str(), nullptr) - v) <= gap / 100) break;
    }
  }
  return texts;
}
