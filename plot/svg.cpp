/*
 * Turns pixel coordinates and text into SVG and gathers the result in a buffer before it reaches
 * the stream. Coordinates are rounded once to whole tenths and then handled as integers, so the
 * relative moves of a chain add up exactly. WriteChains appends straight to the page's buffer
 * through Text(), so it has to call Spill itself. The destructor flushes the remainder, so the
 * stream must outlive the Page.
 */
#include "plot/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::size_t kOutputChunk = 1 << 20;
constexpr double kTenthsLimit = 1e9;

}  // namespace

std::int32_t ClampedTenths(double tenths) {
  // std::clamp would let a NaN through, and lrint has no defined result for it.
  if (std::isnan(tenths)) return 0;
  return static_cast<std::int32_t>(std::lrint(std::clamp(tenths, -kTenthsLimit, kTenthsLimit)));
}

std::int32_t ToTenths(double px) { return ClampedTenths(px * kResolution); }

void AppendTenths(std::string& out, std::int64_t v) {
  char text[24];
  char* end = text;
  // The sign goes first because integer division loses it: -5 is "-0.5", yet -5 / 10 is 0.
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

std::string Px(double px) {
  std::string out;
  AppendTenths(out, ToTenths(px));
  return out;
}

std::string XmlText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c >= 128) {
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

Page::Page(std::ostream& out) : out_(out) { text_.reserve(kOutputChunk + kPathDataLimit + 4096); }

Page& Page::Spill() {
  if (text_.size() >= kOutputChunk) Flush();
  return *this;
}

void Page::Flush() {
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  text_.clear();
}

void AppendChain(std::string& d, const Chains& chains, std::size_t c, bool closed) {
  const std::size_t begin = chains.starts[c], end = chains.starts[c + 1];
  PlotPoint last = chains.points[begin];
  d += 'M';
  AppendTenths(d, last.x);
  d += ' ';
  AppendTenths(d, last.y);
  d += 'l';
  const bool ring = closed && end - begin > 1 && chains.points[end - 1] == chains.points[begin];
  for (std::size_t i = begin + 1; i < (ring ? end - 1 : end); ++i) {
    const PlotPoint p = chains.points[i];
    const std::int64_t dx = std::int64_t{p.x} - last.x, dy = std::int64_t{p.y} - last.y;
    // A minus sign separates numbers by itself: steps (10, -5) and (20, 0) give "l1-0.5 2 0".
    if (i > begin + 1 && dx >= 0) d += ' ';
    AppendTenths(d, dx);
    if (dy >= 0) d += ' ';
    AppendTenths(d, dy);
    last = p;
  }
  if (closed) d += 'z';
}

void WriteChains(Page& out, const Chains& chains) {
  std::string& d = out.Text();
  // An index into the page's buffer, npos while no path is open; Spill may empty the buffer, so it
  // runs only between paths.
  std::size_t pathStart = std::string::npos;
  for (std::size_t c = 0; c < chains.Count(); ++c) {
    if (pathStart == std::string::npos) {
      d += "<path d=\"";
      pathStart = d.size();
    }
    AppendChain(d, chains, c, false);
    if (d.size() - pathStart > kPathDataLimit || c + 1 == chains.Count()) {
      d += "\"/>\n";
      pathStart = std::string::npos;
      out.Spill();
    }
  }
}
