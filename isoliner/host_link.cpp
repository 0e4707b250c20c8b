#include "isoliner/host_link.h"

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>

#include "contour/contour.h"
#include "isoliner/contour_job.h"
#include "numtext/numtext.h"

namespace {

// A text of the host's memory: its length byte at offset, its characters
// behind it. The host's texts sit far from the segment's end, but a length
// byte is read as found, so the read stops at the end regardless.
std::string LengthPrefixedText(const std::uint8_t* segment, std::size_t offset) {
  std::size_t length = segment[offset];
  if (offset + 1 + length > kSegmentSize) length = kSegmentSize - offset - 1;
  return std::string(reinterpret_cast<const char*>(segment + offset + 1), length);
}

bool HoldsHostSignature(const std::uint8_t* segment) {
  const std::string joined = LengthPrefixedText(segment, kSignatureOffset) +
                             LengthPrefixedText(segment, kSignatureOffset + 9) +
                             static_cast<char>(segment[kSignatureOffset + 18]);
  return joined == std::string_view(kHostSignature);
}

// The fixed words of a file list entry: offset within the entry and value.
struct EntryWord {
  std::size_t offset;
  std::int16_t value;
};
constexpr EntryWord kEntryWords[] = {
    {80, 1},  {82, 3},  {84, 0},   {86, 0},   {88, 36},  {90, 0},   {92, 40},  {94, 0},  {96, 40},
    {98, 0},  {100, 1}, {106, -1}, {108, -1}, {110, 1},  {112, 0},  {114, -1}, {116, -1},
};
constexpr std::size_t kMaxEntryName = 79;

void WriteFileEntry(std::uint8_t* segment, int k, const std::string& fileName) {
  const std::size_t entry = FileEntryOffset(k);
  const std::string_view name = std::string_view(fileName).substr(0, kMaxEntryName);
  segment[entry] = static_cast<std::uint8_t>(name.size());
  name.copy(reinterpret_cast<char*>(segment + entry + 1), name.size());
  for (const EntryWord& word : kEntryWords) {
    StoreWord(segment, entry + word.offset, static_cast<std::uint16_t>(word.value));
  }
  segment[entry + 148] = 0;
  StoreWord(segment, entry + 149, 0);
}

// Enters one level file when the list has room. A negative count is not a
// list the host could have made: it is taken as damaged and, like a full
// list, left as it is, so that nothing is ever written before the list.
void EnterLevelFile(std::uint8_t* segment, const std::string& fileName) {
  const auto count = static_cast<std::int16_t>(LoadWord(segment, kFileListOffset));
  if (count < 0 || count >= kFileListCapacity) return;
  const int k = count + 1;
  WriteFileEntry(segment, k, fileName);
  StoreWord(segment, kFileListOffset, static_cast<std::uint16_t>(k));
}

void WriteAxis(std::uint8_t* segment, std::size_t axis, double minimum, double maximum) {
  StoreDouble(segment, axis, minimum);
  StoreDouble(segment, axis + 8, maximum);
  segment[axis + 24] = 1;
  segment[axis + 25] = 1;
}

// a * b keeping the low 16 bits, as the host's 16-bit arithmetic does.
std::uint16_t LowWordProduct(std::int16_t a, std::int16_t b, int factor) {
  const auto product = static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b) *
                       static_cast<std::uint32_t>(factor);
  return static_cast<std::uint16_t>(product);
}

void WriteAxesAndFrame(const Settings& settings, std::uint8_t* segment) {
  // Node 1 and node GridsI (GridsJ) bound the grid; computed in the working
  // precision, stored as the host's doubles.
  const long double x0 = FromReal6(settings.X0);
  const long double dx = FromReal6(settings.Dx);
  const auto xMaximum = static_cast<double>(x0 + static_cast<long double>(settings.GridsI) * dx);
  const double xMinimum = settings.Symmetrical ? -xMaximum : static_cast<double>(x0 + dx);
  WriteAxis(segment, kXAxisOffset, xMinimum, xMaximum);

  const long double y0 = FromReal6(settings.Y0);
  const long double dy = FromReal6(settings.Dy);
  WriteAxis(segment, kYAxisOffset, static_cast<double>(y0 + dy),
            static_cast<double>(y0 + static_cast<long double>(settings.GridsJ) * dy));

  StoreWord(segment, kFrameOffset + 1, 1);
  StoreWord(segment, kFrameOffset + 9, static_cast<std::uint16_t>(settings.OriginX));
  StoreWord(segment, kFrameOffset + 11, static_cast<std::uint16_t>(settings.OriginY));
  StoreWord(segment, kFrameOffset + 13,
            LowWordProduct(settings.GridsI, settings.GridSizeX, settings.Symmetrical ? 2 : 1));
  StoreWord(segment, kFrameOffset + 15, LowWordProduct(settings.GridsJ, settings.GridSizeY, 1));
}

}  // namespace

bool CheckHost(int argc, const char* const* argv, HostSegment& host) {
  if (argc - 1 < 2) return false;
  const IntParse segment = ParseInt(argv[2]);
  if (segment.errorPos != 0) return false;
  if (ParseInt(argv[1]).errorPos != 0) return false;
  if (!host.Attach(static_cast<std::uint16_t>(segment.value))) return false;
  if (HoldsHostSignature(host.Data())) return true;
  host = HostSegment();
  return false;
}

void RegisterResults(const Settings& settings, HostSegment& host) {
  assert(host.IsMapped());
  // The object may have been cut since it was checked at start; writing to
  // the mapping beyond its end now would be SIGBUS. A segment that is no
  // longer whole is not bound any more: nothing is registered, silently.
  if (host.ObjectSize() < static_cast<long long>(kSegmentSize)) return;
  std::uint8_t* segment = host.Data();
  const ContourJob job = ContourJobOf(settings);
  for (int r = 1; r <= settings.NumberOfLines; ++r) {
    EnterLevelFile(segment, LevelFileName(job, static_cast<std::int16_t>(r)));
  }
  if (settings.Coordinate) WriteAxesAndFrame(settings, segment);
}
