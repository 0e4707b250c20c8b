// The settings file on arbitrary bytes. LoadSettings always returns, leaves
// no error pending and never touches Execute; it gives either every default
// or the file's own texts (the first 80 characters of lines 1 and 2).
// Whatever it gives, SaveSettings writes 19 lines in their forms, and
// loading them back gives the same record, which saves to the same bytes.
// The tail of the input is also read as a record of its own (texts without
// CR or byte 26, as the form and the file give them) that must survive
// saving and loading unchanged.
//
// Input: [chunk size] [file bytes...]; with no bytes at all there is no file.
// The file lives in memory, read in chunks of the chosen size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "isoliner/settings.h"
#include "numtext/numtext.h"
#include "testing/fuzz.h"
#include "textfiles/textfiles.h"

namespace {

bool Same(Real6 a, Real6 b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// Every field but Execute.
bool SameFields(const Settings& a, const Settings& b) {
  return a.InputFile == b.InputFile && a.OutputFile == b.OutputFile && a.DataColumn == b.DataColumn &&
         a.SkipLines == b.SkipLines && a.GridsI == b.GridsI && a.GridsJ == b.GridsJ && Same(a.X0, b.X0) &&
         Same(a.Y0, b.Y0) && Same(a.Dx, b.Dx) && Same(a.Dy, b.Dy) && Same(a.Minimum, b.Minimum) &&
         Same(a.Increment, b.Increment) && a.NumberOfLines == b.NumberOfLines &&
         a.Symmetrical == b.Symmetrical && a.Coordinate == b.Coordinate && a.OriginX == b.OriginX &&
         a.OriginY == b.OriginY && a.GridSizeX == b.GridSizeX && a.GridSizeY == b.GridSizeY;
}

// Loads with Execute set to execute beforehand, which must stay.
Settings Load(bool execute) {
  Settings settings;
  settings.InputFile = "not loaded";
  settings.Execute = execute;
  LoadSettings(settings);
  FUZZ_CHECK(settings.Execute == execute);
  FUZZ_CHECK(PendingIoError() == 0);
  FUZZ_CHECK(settings.InputFile.size() <= kTextCapacity && settings.OutputFile.size() <= kTextCapacity);
  return settings;
}

// Line index (from 0) of bytes as the reader sees them: up to a CR, the LF
// behind it belonging to it; the file ends at byte 26.
std::string_view Line(std::string_view bytes, int index) {
  bytes = bytes.substr(0, std::min(bytes.find('\x1a'), bytes.size()));
  for (; index > 0; --index) {
    const std::size_t cr = bytes.find('\r');
    if (cr == std::string_view::npos) return {};
    bytes.remove_prefix(cr + 1);
    if (!bytes.empty() && bytes[0] == '\n') bytes.remove_prefix(1);
  }
  return bytes.substr(0, std::min(bytes.find('\r'), bytes.size()));
}

std::string_view Prefix(std::string_view text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// The 19 lines of a saved file, each in its form, and nothing after them.
void CheckSavedForm(const std::string& file, const Settings& settings) {
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t end = file.find("\r\n", start);
    FUZZ_CHECK(end != std::string::npos);
    const std::string_view line = std::string_view(file).substr(start, end - start);
    ++lines;
    if (lines >= 7 && lines <= 12) FUZZ_CHECK(line.size() == 23 && line[17] == 'E');
    if (lines == 18) FUZZ_CHECK(line == (settings.Symmetrical ? "Yes" : "No"));
    if (lines == 19) FUZZ_CHECK(line == (settings.Coordinate ? "Yes" : "No"));
    if (lines >= 3 && lines <= 17 && (lines < 7 || lines > 12)) {
      FUZZ_CHECK(!line.empty() && line.size() <= 6 && ParseInt(line).errorPos == 0);
    }
    start = end + 2;
  }
  FUZZ_CHECK(lines == 19);
}

// Saves, checks the file, loads it back: the same fields, and saving those
// again writes the same bytes.
void CheckRoundTrip(const Settings& settings) {
  SaveSettings(settings);
  FUZZ_CHECK(PendingIoError() == 0);
  const std::string saved = gMemoryFiles.files[kSettingsFileName];
  CheckSavedForm(saved, settings);
  const Settings back = Load(true);
  FUZZ_CHECK(SameFields(back, settings));
  SaveSettings(back);
  FUZZ_CHECK(gMemoryFiles.files[kSettingsFileName] == saved);
}

void CheckLoad(std::string_view fileBytes, bool exists) {
  if (exists) gMemoryFiles.files[kSettingsFileName] = std::string(fileBytes);
  const Settings loaded = Load(false);
  const bool defaults = SameFields(loaded, Settings{});
  const bool ownTexts = loaded.InputFile == Prefix(Line(fileBytes, 0), kTextCapacity) &&
                        loaded.OutputFile == Prefix(Line(fileBytes, 1), kTextCapacity);
  FUZZ_CHECK(defaults || ownTexts);
  if (!exists) FUZZ_CHECK(defaults);
  CheckRoundTrip(loaded);
}

// A text for a record: up to 80 bytes, none of them CR or 26.
std::string RecordText(FuzzBytes& in) {
  std::string text(in.Text(in.Byte() % (kTextCapacity + 1)));
  std::replace(text.begin(), text.end(), '\r', '.');
  std::replace(text.begin(), text.end(), '\x1a', '.');
  return text;
}

std::int16_t RecordInt(FuzzBytes& in) {
  const std::uint16_t low = in.Byte();
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (in.Byte() << 8)));
}

Real6 RecordReal(FuzzBytes& in) {
  Real6 r;
  for (std::uint8_t& b : r.bytes) b = in.Byte();
  return r.bytes[0] == 0 ? kReal6Zero : r;
}

Settings Record(FuzzBytes in) {
  Settings s;
  s.InputFile = RecordText(in);
  s.OutputFile = RecordText(in);
  for (std::int16_t* field : {&s.DataColumn, &s.SkipLines, &s.GridsI, &s.GridsJ, &s.NumberOfLines,
                              &s.OriginX, &s.OriginY, &s.GridSizeX, &s.GridSizeY}) {
    *field = RecordInt(in);
  }
  for (Real6* field : {&s.X0, &s.Y0, &s.Dx, &s.Dy, &s.Minimum, &s.Increment}) *field = RecordReal(in);
  const std::uint8_t flags = in.Byte();
  s.Symmetrical = (flags & 1) != 0;
  s.Coordinate = (flags & 2) != 0;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  UseMemoryFiles();
  CollectIoError();

  FuzzBytes in{data, size};
  const std::uint8_t chunk = in.Byte();
  gMemoryFiles.chunk = chunk == 0 ? SIZE_MAX : chunk;
  const std::string_view file = in.Rest();
  CheckLoad(file, size > 0);
  // The file's last bytes as a record; as many as the record needs.
  const std::size_t recordBytes = std::min<std::size_t>(file.size(), 2 * 81 + 9 * 2 + 6 * 6 + 1);
  CheckRoundTrip(Record(FuzzBytes{data + size - recordBytes, recordBytes}));

  // Only the settings file is left: whatever else was written on the way
  // (the saved file before it takes the settings file's place) is gone.
  FUZZ_CHECK(gMemoryFiles.files.size() == 1 && gMemoryFiles.files.count(kSettingsFileName) == 1);
  LeaveMemoryFiles();
  return 0;
}
