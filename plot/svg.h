// The SVG text of the plot: coordinates in tenths of a pixel, escaped
// text, and the page collected and handed to the stream in large pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "plot/chains.h"

// Every point of the plot is rounded to kResolution steps per pixel: fine
// enough for any zoom a browser offers, coarse enough that dense contours
// collapse into few points.
inline constexpr int kResolution = 10;
// Path data is split so that no single attribute grows without bound.
inline constexpr std::size_t kPathDataLimit = 1 << 16;

// Pixels as tenths, clamped far beyond any page but within 32 bits (a
// point that far away is off the plot area and clipped in any case).
std::int32_t ClampedTenths(double tenths);
std::int32_t ToTenths(double px);
void AppendTenths(std::string& out, std::int64_t tenths);
// px as the SVG's text: at most one decimal.
std::string Px(double px);
// text escaped for XML; bytes above 127 read as Latin-1 (names may come
// from the host's memory), control characters as '?'.
std::string XmlText(const std::string& text);

class Page {
 public:
  explicit Page(std::ostream& out);
  ~Page() { Flush(); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  std::string& Text() { return text_; }
  Page& operator<<(const std::string& s) {
    text_ += s;
    return Spill();
  }
  Page& operator<<(const char* s) {
    text_ += s;
    return Spill();
  }
  Page& operator<<(char c) {
    text_ += c;
    return *this;
  }
  // Hands what is collected to the stream once it is a large piece.
  Page& Spill();
  void Flush();

 private:
  std::ostream& out_;
  std::string text_;
};

// Chain c as path data: an absolute move to its start, then its points
// relative to the one before; closed: a ring, its last point (the first
// again) left to "z".
void AppendChain(std::string& d, const Chains& chains, std::size_t c, bool closed);
// The chains as path elements, each of at most about kPathDataLimit bytes.
void WriteChains(Page& out, const Chains& chains);
