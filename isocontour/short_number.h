// Numbers of the GIS text outputs: the shortest text that reads back as the
// same double, appended without a string of its own.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

// "null" for a value that is not finite, which no text format of ours holds
// (the engine gives none; the writers stay valid whatever they are handed).
inline void AppendShortNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];  // the longest shortest double, "-2.2250738585072014e-308", is 24
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}
