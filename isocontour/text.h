// Small text helpers of isocontour: lines of any ending, numbers in their
// shortest form, the head of a file read safely.
#pragma once

#include <string>
#include <string_view>

// Calls each(line) for every line of text, the line end (LF, CR LF or CR)
// removed; a last line without an end counts too.
template <typename Each>
void ForEachLine(std::string_view text, Each&& each) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    each(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

// The shortest text that reads back as the same double.
std::string ShortNumber(double value);

// Reads at most the first limit bytes of the regular file name into text;
// false with error set (the file named, and why) otherwise. A FIFO or device
// is refused, not waited on.
bool ReadFileHead(const std::string& name, std::size_t limit, std::string& text, std::string& error);
