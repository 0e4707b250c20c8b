/*
 * Decodes the host's records from a segment's bytes into a Registration and renders that as plain
 * text or JSON. ReadRegistration bounds the file count first, then reads entries, axes and frame
 * at fixed offsets; both report functions work from the resulting struct alone and never see the
 * segment. The raw marker bytes and words are kept beside the set flags derived from them, so the
 * JSON can show what was stored even where the text says "not set".
 */
#include "isohost/registration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host.h"
#include "numtext/numtext.h"

namespace {

// The same 16 bits read as signed: 0xFFFF becomes -1.
std::int16_t SignedWord(const std::uint8_t* segment, std::size_t offset) {
  return static_cast<std::int16_t>(LoadWord(segment, offset));
}

FileRecord ReadFileEntry(const std::uint8_t* segment, int k) {
  const std::size_t at = FileEntryOffset(k);
  FileRecord file;
  file.entry = k;
  // The byte at the entry's start is the length and the text follows it. Assigning by length keeps
  // zero bytes inside the name instead of stopping at the first.
  file.name.assign(reinterpret_cast<const char*>(segment + at + 1), segment[at]);
  for (int i = 0; i < 19; ++i) file.words[i] = SignedWord(segment, at + 80 + 2 * i);
  file.byte148 = segment[at + 148];
  file.word149 = SignedWord(segment, at + 149);
  return file;
}

AxisRecord ReadAxis(const std::uint8_t* segment, std::size_t at) {
  AxisRecord axis;
  axis.minimum = LoadDouble(segment, at);
  axis.maximum = LoadDouble(segment, at + 8);
  axis.byte24 = segment[at + 24];
  axis.byte25 = segment[at + 25];
  // Both bytes must be exactly 1; another non-zero value does not count as set. The limits are
  // loaded either way.
  axis.set = axis.byte24 == 1 && axis.byte25 == 1;
  return axis;
}

FrameRecord ReadFrame(const std::uint8_t* segment) {
  FrameRecord frame;
  frame.word1 = SignedWord(segment, kFrameOffset + 1);
  frame.originX = SignedWord(segment, kFrameOffset + 9);
  frame.originY = SignedWord(segment, kFrameOffset + 11);
  // Sizes stay signed as stored, so a width of 40000 shows up as -25536 in both reports; HostFrame
  // in the plot adds the 65536 back.
  frame.width = SignedWord(segment, kFrameOffset + 13);
  frame.height = SignedWord(segment, kFrameOffset + 15);
  frame.set = frame.word1 == 1;
  return frame;
}

// The axes' limits are stored reals: written as a person would type them,
// the shortest text that reads back to the same stored value.
std::string Number(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "Inf" : "-Inf");
  return ShortestStoredText(value);
}

// JSON has no literal for NaN or the infinities, so they become null.
std::string JsonNumber(double value) { return std::isfinite(value) ? Number(value) : "null"; }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];  // bytes above 127 read as Latin-1
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    }
  }
  return out + "\"";
}

std::string AxisLine(const char* name, const AxisRecord& axis) {
  std::string line = std::string(name) + " axis: ";
  if (!axis.set) return line + "not set\n";
  return line + Number(axis.minimum) + " to " + Number(axis.maximum) + "\n";
}

std::string AxisJson(const AxisRecord& axis) {
  return std::string("{\"set\": ") + (axis.set ? "true" : "false") +
         ", \"minimum\": " + JsonNumber(axis.minimum) + ", \"maximum\": " +
         JsonNumber(axis.maximum) + ", \"byte24\": " + std::to_string(axis.byte24) +
         ", \"byte25\": " + std::to_string(axis.byte25) + "}";
}

std::string FileJson(const FileRecord& file) {
  std::string out = "    {\"entry\": " + std::to_string(file.entry) +
                    ", \"name\": " + JsonString(file.name) +
                    ", \"added\": " + (file.added ? "true" : "false") + ", \"words\": {";
  for (int i = 0; i < 19; ++i) {
    // The key is the word's offset within the entry: i = 3 gives "86", i = 18 gives "116".
    out += (i ? ", \"" : "\"") + std::to_string(80 + 2 * i) + "\": " + std::to_string(file.words[i]);
  }
  return out + "}, \"byte148\": " + std::to_string(file.byte148) +
         ", \"word149\": " + std::to_string(file.word149) + "}";
}

}  // namespace

// Bytes outside printable ASCII as \xNN, so that a damaged name cannot
// disturb the terminal.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // A backslash passes through unchanged, so the result is meant for display and cannot be
    // reliably turned back into the bytes.
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

Registration ReadRegistration(const std::uint8_t* segment, std::int16_t initialCount) {
  Registration r;
  r.count = SignedWord(segment, kFileListOffset);
  r.initialCount = initialCount;
  // Only the loop bound is clamped: a count of -3 lists nothing and 25 lists 20, while r.count
  // keeps the stored value for the reports.
  const int listed = std::clamp<int>(r.count, 0, kFileListCapacity);
  for (int k = 1; k <= listed; ++k) {
    r.files.push_back(ReadFileEntry(segment, k));
    // Judged by position alone: with 2 entries before the run and 5 now, entries 3 to 5 are
    // marked. An old entry overwritten in place still counts as there before.
    r.files.back().added = k > initialCount;
  }
  r.xAxis = ReadAxis(segment, kXAxisOffset);
  r.yAxis = ReadAxis(segment, kYAxisOffset);
  r.frame = ReadFrame(segment);
  return r;
}

std::string ReportText(const Registration& r) {
  std::string out;
  int added = 0;
  for (const FileRecord& file : r.files) added += file.added;
  // Tested before the empty case, because a negative count also leaves files empty and would
  // otherwise be reported as an empty list.
  if (r.count < 0) {
    out += "File list: count " + std::to_string(r.count) + ", damaged: no entries\n";
  } else if (r.files.empty()) {
    out += "File list: empty, no level files registered\n";
  } else {
    // The count is the stored one, so 25 prints "25 entries (only 20 exist)" above 20 lines.
    out += "File list: " + std::to_string(r.count) + " entr" + (r.count == 1 ? "y" : "ies") +
           (r.count > kFileListCapacity ? " (only 20 exist)" : "") + ", " +
           std::to_string(added) + " registered by this run\n";
  }
  for (const FileRecord& file : r.files) {
    char number[16];
    std::snprintf(number, sizeof number, "  %2d  ", file.entry);
    out += number + Printable(file.name) + (file.added ? "" : "  (there before the run)") + "\n";
  }
  out += AxisLine("X", r.xAxis);
  out += AxisLine("Y", r.yAxis);
  if (!r.frame.set) return out + "Frame: not set\n";
  return out + "Frame: origin (" + std::to_string(r.frame.originX) + ", " +
         std::to_string(r.frame.originY) + "), size " + std::to_string(r.frame.width) + " x " +
         std::to_string(r.frame.height) + "\n";
}

std::string ReportJson(const Registration& r, std::uint16_t segment, const ChildEnd& end,
                       const std::string& plot) {
  // The caller makes the plot first, since plot must name a file that was really written. A signal
  // of 0 means the child exited by itself and is written as null.
  std::string out = "{\n  \"segment\": " + std::to_string(segment) +
                    ",\n  \"exitCode\": " + std::to_string(end.exitCode) +
                    ",\n  \"signal\": " + (end.signal ? std::to_string(end.signal) : "null") +
                    ",\n  \"count\": " + std::to_string(r.count) +
                    ",\n  \"initialCount\": " + std::to_string(r.initialCount) +
                    ",\n  \"files\": [";
  // The separator goes before each entry except the first, so no comma trails the last one; an
  // empty list closes at once as [].
  for (std::size_t i = 0; i < r.files.size(); ++i) out += (i ? ",\n" : "\n") + FileJson(r.files[i]);
  out += r.files.empty() ? "],\n" : "\n  ],\n";
  out += "  \"xAxis\": " + AxisJson(r.xAxis) + ",\n  \"yAxis\": " + AxisJson(r.yAxis) + ",\n";
  const FrameRecord& f = r.frame;
  out += std::string("  \"frame\": {\"set\": ") + (f.set ? "true" : "false") +
         ", \"word1\": " + std::to_string(f.word1) + ", \"originX\": " + std::to_string(f.originX) +
         ", \"originY\": " + std::to_string(f.originY) + ", \"width\": " + std::to_string(f.width) +
         ", \"height\": " + std::to_string(f.height) + "},\n";
  out += "  \"plot\": " + (plot.empty() ? std::string("null") : JsonString(plot)) + "\n}\n";
  return out;
}
