/*
 * Reads a level's loose segments, chains them into contour lines, and writes lines as GeoJSON or
 * CSV; a separate path draws a registration's plot as SVG. Levels and coordinates remain text from
 * reading to writing, so the outputs repeat the input's digits without rounding. The writers check
 * their stream once, at the end, where an earlier failure still shows.
 */
#include "isocontour/exports.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "isocontour/text.h"
#include "isohost/plot.h"

namespace {

// Strips spaces only; tabs and carriage returns stay. A text of nothing but spaces gives an empty
// one.
std::string Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return "";
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(start, end - start + 1));
}

// The segments of a level as point numbers, and the points' texts.
struct PointTable {
  // Keyed by the text "x y", so segments meet only where their coordinates are spelled alike: 1.0
  // and 1.00 make two points.
  std::unordered_map<std::string, int> numbers;
  std::vector<std::pair<std::string, std::string>> texts;

  int Number(const std::string& x, const std::string& y) {
    // emplace leaves an existing entry alone, so a known point keeps its number. A new one gets
    // the size of texts, which is its index there after the push.
    const auto [at, added] = numbers.emplace(x + ' ' + y, static_cast<int>(texts.size()));
    if (added) texts.emplace_back(x, y);
    return at->second;
  }
};

// Joins segments into lines: open ends first, so that an open line comes
// out whole, then the closed ones. Segments of no length and repeats are
// left out.
std::vector<std::vector<int>> Join(std::vector<std::pair<int, int>> segments, std::size_t points) {
  // Puts the smaller number first, so that 5-3 and 3-5 become equal and unique can drop one of
  // them.
  for (auto& s : segments) {
    if (s.first > s.second) std::swap(s.first, s.second);
  }
  std::sort(segments.begin(), segments.end());
  segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
  std::erase_if(segments, [](const auto& s) { return s.first == s.second; });
  std::vector<std::vector<std::size_t>> touching(points);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    touching[static_cast<std::size_t>(segments[s].first)].push_back(s);
    touching[static_cast<std::size_t>(segments[s].second)].push_back(s);
  }
  std::vector<bool> used(segments.size(), false);
  // A cursor into each point's list. It only moves forward, as a used segment never becomes free
  // again, so long lists are not searched from the start each time.
  std::vector<std::size_t> next(points, 0);
  auto unusedAt = [&](int p) -> long {
    auto& list = touching[static_cast<std::size_t>(p)];
    std::size_t& i = next[static_cast<std::size_t>(p)];
    while (i < list.size() && used[list[i]]) ++i;
    return i < list.size() ? static_cast<long>(list[i]) : -1;
  };
  std::vector<std::vector<int>> lines;
  // Follows unused segments until the point reached has none left. Each segment is marked as it is
  // taken, so it ends up in exactly one line.
  auto walk = [&](int start) {
    std::vector<int> line{start};
    int at = start;
    for (long s; (s = unusedAt(at)) >= 0;) {
      used[static_cast<std::size_t>(s)] = true;
      const auto& seg = segments[static_cast<std::size_t>(s)];
      at = seg.first == at ? seg.second : seg.first;
      line.push_back(at);
    }
    lines.push_back(std::move(line));
  };
  // The first pass starts at points with an odd number of segments, where open lines must end: 0-1
  // and 1-2 give 0, 1, 2. What remains has an even number at every point, so the second pass
  // returns to its start: 0-1, 1-2 and 0-2 give 0, 1, 2, 0, the first point repeated.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t p = 0; p < points; ++p) {
      const bool openEnd = touching[p].size() % 2 == 1;
      while ((pass == 1 || openEnd) && unusedAt(static_cast<int>(p)) >= 0) walk(static_cast<int>(p));
    }
  }
  return lines;
}

bool Finish(std::ofstream& out, const std::string& name, std::string& error) {
  // Closing flushes the buffer, so a full disk may show only now; the state tested next also
  // covers a failed open or write.
  out.close();
  if (out) return true;
  error = "cannot write " + name;
  return false;
}

}  // namespace

// The first line is the level, each later one a segment of four fields. error must be empty on
// entry, as the result is read off it.
bool ReadLevelLines(const std::string& name, LevelLines& level, std::string& error) {
  std::string text;
  if (!ReadWholeFile(name, text, error)) return false;
  PointTable table;
  std::vector<std::pair<int, int>> segments;
  bool first = true;
  std::size_t lineNumber = 0;
  ForEachLine(text, [&](std::string_view line) {
    ++lineNumber;
    if (first) {
      level.level = Trimmed(line);
      first = false;
      return;
    }
    std::istringstream fields{std::string(line)};
    std::string x1, y1, x2, y2;
    if (!(fields >> x1 >> y1 >> x2 >> y2)) {
      // Keeps the first bad line's message; the rest of the file is still read.
      if (error.empty()) error = name + ":" + std::to_string(lineNumber) + ": not a segment line";
      return;
    }
    // A statement of its own because the order in which function arguments are evaluated is not
    // fixed.
    const int start = table.Number(x1, y1);  // numbered in file order, start first
    segments.emplace_back(start, table.Number(x2, y2));
  });
  for (const auto& chain : Join(std::move(segments), table.texts.size())) {
    ContourLine contour;
    for (int p : chain) contour.points.push_back(table.texts[static_cast<std::size_t>(p)]);
    level.lines.push_back(std::move(contour));
  }
  return error.empty();
}

// The level and coordinates go out unquoted, so their texts must be valid JSON numbers.
bool WriteGeoJson(const std::string& name, const std::vector<LevelLines>& levels, const std::string& crs,
                  std::string& error) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << "{\"type\":\"FeatureCollection\",";
  // Not part of RFC 7946 (which takes WGS 84 only); the 2008 form readers know.
  if (!crs.empty()) out << "\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"" << crs << "\"}},";
  out << "\"features\":[";
  bool firstFeature = true;
  for (const LevelLines& level : levels) {
    for (const ContourLine& line : level.lines) {
      out << (firstFeature ? "\n" : ",\n") << "{\"type\":\"Feature\",\"properties\":{\"level\":" << level.level
          << "},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[";
      firstFeature = false;
      for (std::size_t p = 0; p < line.points.size(); ++p) {
        out << (p ? "," : "") << '[' << line.points[p].first << ',' << line.points[p].second << ']';
      }
      out << "]}}";
    }
  }
  out << "\n]}\n";
  return Finish(out, name, error);
}

bool WriteCsv(const std::string& name, const std::vector<LevelLines>& levels, std::string& error) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << "level,line,x,y\n";
  // Counts on across levels: with 2 lines in the first level and 3 in the second, the IDs are 1 to
  // 2 and 3 to 5.
  std::size_t id = 0;
  for (const LevelLines& level : levels) {
    for (const ContourLine& line : level.lines) {
      ++id;
      for (const auto& [x, y] : line.points) out << level.level << ',' << id << ',' << x << ',' << y << '\n';
    }
  }
  return Finish(out, name, error);
}

// A copy of the registration whose files are replaced by the given ones, with entries numbered
// from 1; the caller's registration is unchanged.
Registration PlotRegistration(const Registration& registration, const std::vector<std::string>& files) {
  Registration plotted = registration;
  plotted.files.clear();
  for (const std::string& file : files) {
    FileRecord record;
    record.entry = static_cast<int>(plotted.files.size()) + 1;
    record.name = file;
    record.added = true;
    plotted.files.push_back(record);
  }
  return plotted;
}

bool WriteSvg(const std::string& name, const Registration& registration, const std::vector<std::string>& files,
              const PlotOptions& plot, std::vector<std::string>& problems) {
  const Registration plotted = PlotRegistration(registration, files);
  std::ofstream out(name, std::ios::trunc);
  // The plot is drawn only if the file opened. Its problems are passed on even when it succeeds.
  const PlotResult result = out ? WriteRunPlot(plotted, out, {plot.lineLabels, plot.progress}) : PlotResult{};
  out.close();
  problems.insert(problems.end(), result.problems.begin(), result.problems.end());
  if (result.written && out) return true;
  problems.push_back("cannot write the plot to " + name);
  return false;
}
