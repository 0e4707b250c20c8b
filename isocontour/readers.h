// The input stage's parts behind LoadInput: the text file read in pieces,
// decimals for the frame, the stored value of a number's text, and each
// form's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "isocontour/grid.h"

// ---------------------------------------------------------------------------
// The file being read: a regular file open for pread (standard input that is
// no regular file is copied to an unlinked temporary first).
struct SourceFile {
  int fd = -1;
  std::string name;        // as the user gave it, for messages
  std::string openName;    // a path that opens the same file (GDAL, the node-line reader)
  std::uint64_t size = 0;  // bytes
};

// A line longer than this is refused, naming it: no line of a grid needs it,
// and a file of one endless line must not be held whole.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// The most nodes a grid may have on this machine: its values take 8 bytes a
// node and the contour run as much again and more, so a quarter of the
// physical memory, in nodes of 8 bytes. Checked before anything is taken.
std::uint64_t MaxGridNodes();
// "NAME: C x R nodes; isocontour holds at most N nodes on this machine ...",
// the one message of a grid too large.
std::string TooManyNodes(const std::string& name, std::uint64_t columns, std::uint64_t rows);

// The threads the readers use: ISOLINER_THREADS as the contour run takes it,
// else the cores, at most 16.
int ReaderThreads();

// ---------------------------------------------------------------------------
// Products of counts and decimal digits beyond 64 bits.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// A decimal m · 10^e, exact: the frame's origin and spacing are worked out in
// decimals, as a user would type them, and only then stored.
struct Decimal {
  Int128 mantissa = 0;
  int exponent = 0;
  bool exact = true;  // false: an operation overflowed, the value is approximate
  long double approximate = 0;
};
// The decimal a number's text writes (plain or with an exponent); false when
// the text is no such number.
bool ParseDecimal(std::string_view text, Decimal& out);
// The shortest decimal that reads back as x.
Decimal ShortestDecimal(double x);
Decimal Add(Decimal a, Decimal b);
Decimal Subtract(Decimal a, Decimal b);
Decimal Times(Decimal a, std::int64_t k);
Decimal Half(Decimal a);
long double ValueOf(const Decimal& d);
// As a user would type it: "0.05", "-12.5", "3E+40".
std::string DecimalText(const Decimal& d);
// The value stored as isoliner stores what is typed on its form; false when
// it lies outside what a stored real holds (or is not zero but below it).
bool StoreDecimal(const Decimal& d, Real6& out);

// The range a stored real holds, for the messages.
inline constexpr char kStoredRange[] = "magnitudes from 2.9E-39 to 1.7E+38, or 0";
// Whether x, not a NaN, lies within that range: zero, or a magnitude from
// 2^-128 to (2 - 2^-39) * 2^126 (kReal6Max).
inline bool InStoredRange(long double x) {
  const long double magnitude = x < 0 ? -x : x;
  return magnitude == 0 || (magnitude >= 0x1p-128L && magnitude <= 0x1.fffffffffep126L);
}
inline bool InStoredRange(double x) {
  const double magnitude = x < 0 ? -x : x;
  return magnitude == 0 || (magnitude >= 0x1p-128 && magnitude <= 0x1.fffffffffep126);
}

// ---------------------------------------------------------------------------
// A number's text as a grid value: its stored Real6 held as a double,
// exactly what ParseReal and ToReal6 give.
enum class ValueText { kNumber, kNaN, kNotANumber, kOutOfRange };
ValueText ParseStoredValue(std::string_view text, double& value);
// A coordinate: its double (the nearest to the text) and the power of ten of
// its last written digit (-2 for "0.05"); false when it is no finite number.
bool ParseCoordinate(std::string_view text, double& value, int& lastDigitPower);

// Case-blind equality of ASCII names.
bool SameName(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------
// The readers. Each fills grid (frame, z with NaN without data, nodata,
// form) or sets error naming the file and, where one is to blame, the line.
bool ReadXyzFile(const SourceFile& file, const ReadOptions& options, Grid& grid, std::string& error);
bool ReadEsriFile(const SourceFile& file, Grid& grid, std::string& error);
// How far a long read has come, for the caller (InputRequest's progress).
struct ReadProgress {
  void* context = nullptr;
  void (*tell)(void* context, std::int64_t done, std::int64_t total) = nullptr;
  void operator()(std::int64_t done, std::int64_t total) const {
    if (tell) tell(context, done, total);
  }
};

// openName is what GDAL opens (the file, a virtual path); the raster's own
// files (sidecars, a VRT's sources) are added to files. progress is told
// the rows read.
bool ReadRasterFile(const std::string& openName, const std::string& name, const ReadOptions& options, Grid& grid,
                    std::vector<std::string>& files, const ReadProgress& progress, std::string& error);

// FACTOR x FACTOR nodes averaged into one (NaN when any is NaN), the frame
// moved to the new nodes; false with error set when fewer than 2 x 2 remain.
bool AverageNodes(Grid& grid, int factor, const std::string& name, std::string& error);
