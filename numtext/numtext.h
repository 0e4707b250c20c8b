// Number text forms, the 6-byte real and text files with the program-wide
// pending error code. Every file both programs read or write passes through
// here, so every digit is fixed: see the README for the choices left open.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Real6: six bytes, least significant first.
//   byte 0      exponent e biased by 129; e == 0 means zero whatever the rest holds
//   bytes 1..4  fraction bits 0..31
//   byte 5      bits 0..6 fraction bits 32..38, bit 7 the sign (1 = negative)
// value = (-1)^sign * (1 + f / 2^39) * 2^(e - 129)
struct Real6 {
  std::uint8_t bytes[6];
};

inline constexpr Real6 kReal6Zero{{0, 0, 0, 0, 0, 0}};
inline constexpr Real6 kReal6One{{129, 0, 0, 0, 0, 0}};
// (2 - 2^-39) * 2^126, the largest magnitude a Real6 holds.
inline constexpr Real6 kReal6Max{{255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}};

// Rounds x to 40 significant bits, ties away from zero (only the first dropped
// bit is looked at). Magnitudes below 2^-128 give zero; magnitudes of 2^127
// or more after rounding are limited to the largest Real6 of the same sign;
// NaN gives zero.
Real6 ToReal6(long double x);
// Exact.
long double FromReal6(Real6 r);
// Equality of stored values (all zeros are equal).
bool SameReal6(Real6 a, Real6 b);

// Stored values as doubles. A double holds every Real6 value exactly, and
// goes into and out of the working precision cheaply, where an 80-bit value
// in memory does not; the contour run's inner loop keeps its values so.

// FromReal6(r) as a double; exact.
double Real6ToDouble(Real6 r);
// ToReal6(x) of a double (exact for every double).
Real6 Real6FromDouble(double x);
// The same into out, which it writes in two pieces: a 6-byte record returned
// by value tends to be stored byte by byte and loaded back whole, a load
// that cannot take its bytes from those stores and stalls.
void StoreReal6(Real6& out, double x);
// Real6ToDouble(ToReal6(x)); inline, so that x stays in the FPU's registers.
inline double StoredDouble(long double x);
// The same for a double, without the FPU.
inline double StoredDouble(double x);

// ---------------------------------------------------------------------------
// Text forms.

// Exponent form with a 4-digit exponent: S = clamp(width - 8, 2, 18)
// significant digits, text S + 8 long, blank-padded on the left up to width.
std::string FormatReal(long double x, int width);
// The same into out, which must hold max(width, 26) bytes; returns the length.
std::size_t FormatRealTo(char* out, long double x, int width);
// FormatRealTo of a double (a stored value, say); the same text.
std::size_t FormatDoubleTo(char* out, double x, int width);

// Right-aligned decimal text, blank-padded on the left up to width; nothing cut.
std::string FormatInt(std::int32_t n, int width);
// The same into a text of the given capacity: width limited to capacity and
// the digits cut to their first capacity characters.
std::string FormatInt(std::int32_t n, int width, int capacity);

// Parsers return the value and the 1-based error position (0 = valid); the
// value is 0 on error. They never throw.
struct RealParse {
  long double value;
  int errorPos;
};
RealParse ParseReal(std::string_view text);

struct IntParse {
  std::int32_t value;
  int errorPos;
};
IntParse ParseInt(std::string_view text);

// ---------------------------------------------------------------------------
// The pending error code: one per program for all text input and output.
// The first failure sets it; while it is non-zero every text read or write,
// on any file or on the screen, does nothing (reads give 0 or empty text).
int PendingIoError();
// Sets the code unless one is already pending. Requires code != 0.
void SetIoError(int code);
// Returns the pending code and clears it.
int CollectIoError();

// Error numbers of the text files.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorDiskRead = 100;
inline constexpr int kErrorDiskWrite = 101;
inline constexpr int kErrorInvalidNumber = 106;
inline constexpr int kErrorOutOfMemory = 203;

// The error number of a failed open (an errno value).
int OpenErrorNumber(int errnoValue);

// Puts the file saved, just written and closed, in the place of name: the
// way to rewrite a file so that a failure leaves the old one whole. While an
// error is pending, when name may not be written (closed to writing), or
// when the replacing fails (the error is then set), saved is removed instead
// and name stays as it was.
void ReplaceFileWith(const std::string& name, const std::string& saved);

// ---------------------------------------------------------------------------
// Arithmetic in Real6 itself (the sample grid generator computes this way):
// every result is rounded to 40 significant bits once, as ToReal6 rounds.
Real6 Real6FromInt(std::int32_t n);  // exact
Real6 Real6Add(Real6 a, Real6 b);
Real6 Real6Sub(Real6 a, Real6 b);
Real6 Real6Mul(Real6 a, Real6 b);
Real6 Real6Div(Real6 a, Real6 b);
// Radians; absolute error below 1e-11 from 0.2 to 10.
Real6 Real6Sin(Real6 x);
Real6 Real6Cos(Real6 x);

// Exponent form with a 2-digit exponent, computed in Real6 arithmetic:
// S = clamp(width - 6, 2, 11) digits, text S + 6 long, blank-padded to width.
std::string FormatReal6(Real6 x, int width);

// ---------------------------------------------------------------------------
// Text files. Lines are written ended by CR LF. On reading a CR ends a line
// and one LF right behind it belongs to it; byte 26 or the physical end of
// the file ends the file.

// What a TextReader remembers of the last short line (fewer than 64
// characters) all of whose numbers were plain, valid whatever their digits:
// a line with separators, digits and other characters in the same places
// holds valid numbers only, and only the one kept needs reading, from where
// its parts lie. Only the reader's fast path uses it.
struct LineShape {
  int length = -1;  // none yet
  std::uint64_t separators = 0;
  std::uint64_t digits = 0;
  char text[64] = {};
  int column = 0;  // the position of the number kept, counted from 1
  bool kept = false;  // the line has a number there, from tokenStart to tokenEnd
  int tokenStart = 0;
  int tokenEnd = 0;
  bool negative = false;
  bool negativeExponent = false;
  // First character and count of its integer, fraction and exponent digits.
  int integerStart = 0;
  int integerDigits = 0;
  int fractionStart = 0;
  int fractionDigits = 0;
  int exponentStart = 0;
  int exponentDigits = 0;
};

class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();  // closes without touching the pending error

  // Opens name for reading; a failure only sets the pending error.
  void Open(const std::string& name);
  // Closes; a failing close sets the pending error.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // One number token (characters above 32) after skipping characters of
  // code 32 or less across lines. No token: 0 without error. Unconvertible:
  // 0 and pending error 106.
  long double ReadReal();
  std::int32_t ReadInt();
  // The numbers of a grid node line: while AtLineEnd() is false and no error
  // is pending, one ReadReal(); returns ToReal6 of the column-th of them
  // (counted from 1), or zero when there is none. The line end stays unread.
  // The same reads and errors as that loop, faster.
  Real6 ReadLineValue(int column);
  // Real6ToDouble(ReadLineValue(column)).
  double ReadLineStored(int column);
  // The characters up to the next CR or the end of the file, at most n.
  std::string ReadText(int n);
  // Up to and including the next CR and one LF right behind it.
  void SkipLine();
  // True at a CR or at the end of the file; reads nothing.
  bool AtLineEnd();

 private:
  bool Ready();  // false while an error is pending; sets 100 when not open
  // The next byte, or -1 at the end of the file (or when a refill fails or
  // finds an error pending). Inline for the bytes already in the buffer.
  int Peek() {
    if (pos_ < end_) {
      const int c = static_cast<unsigned char>(buffer_[pos_]);
      if (c != kEndOfFileMark) return c;
    }
    return PeekSlow();
  }
  int PeekSlow();  // at the end of the buffer or at the end-of-file mark
  static constexpr int kEndOfFileMark = 26;
  // Skips separators, stores up to capacity characters of the next token
  // (the rest is read and dropped); returns the stored length.
  std::size_t ReadToken(char* token, std::size_t capacity);
  // ReadLineValue over a whole line already in the buffer, the value as
  // Real6ToDouble gives it; false, having read nothing, when the line is not
  // there or needs the general loop.
  bool ReadBufferedLineValue(int column, double& value);
  void Advance() { ++pos_; }
  bool Fill();

  // ReadBufferedLineValue for a short line with 72 bytes in the buffer.
  bool ReadShortLineValue(int column, int length, double& value);

  int fd_ = -1;
  bool eof_ = false;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  LineShape shape_;
  char buffer_[64 * 1024];
};

class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();  // flushes and closes without touching the pending error

  // Creates or replaces name; a failure only sets the pending error.
  void Create(const std::string& name);
  // Writes to an already open descriptor (standard output); Close() then
  // flushes but leaves the descriptor open.
  void Attach(int fd);
  // Flushes and closes; a failure sets the pending error (101 for a failed
  // or short write).
  void Close();
  // From the first write of each file on, collects in storage (size bytes,
  // more than 32 KiB, kept while the writer is in use) instead of the
  // writer's own 32 KiB. The first write still comes after 32 KiB, so that a
  // file that cannot take them (a full disk, a size limit) is found out as
  // early; later writes are larger, and cost the system less per byte.
  void UseBuffer(char* storage, std::size_t size);
  bool IsOpen() const { return fd_ >= 0; }

  // Each does nothing while an error is pending.
  void Write(std::string_view text);
  void WriteReal(long double x, int width);
  void WriteInt(std::int32_t n, int width);
  void WriteLineEnd();

  // For a caller that builds its text in place at the buffer's end: room
  // for n bytes there, or null while an error is pending, the writer is not
  // open, or less room is left (then Write is the way). Appended ends the
  // text at end, within that room.
  char* Room(std::size_t n) {
    if (capacity_ - used_ < n || fd_ < 0 || PendingIoError() != 0) return nullptr;
    return data_ + used_;
  }
  void Appended(const char* end) { used_ = static_cast<std::size_t>(end - data_); }

 private:
  bool Ready();            // false while an error is pending; sets 101 when not open
  bool Flush();            // writes and empties the buffer; false on failure
  bool CloseDescriptor();  // flushes, closes an owned descriptor; false on failure

  int fd_ = -1;
  bool ownsFd_ = false;
  std::size_t used_ = 0;
  char* data_ = buffer_;  // buffer_, or after the first write the storage given to UseBuffer
  std::size_t capacity_ = sizeof buffer_;
  char* storage_ = nullptr;
  std::size_t storageSize_ = 0;
  char buffer_[32 * 1024];
};

// ---------------------------------------------------------------------------
// StoredDouble. hi is x rounded to 53 bits and lo = x - hi, both exact
// doubles (Sterbenz), so x = hi + lo. Rounding x to 40 bits ties away from
// zero (ToReal6) looks at the 13 bits that hi holds below its 40 leading ones:
// more than half (4096) rounds the magnitude up, less down; exactly half is
// decided by lo: up when lo points away from zero or is 0 (a true tie), down
// otherwise. Where hi has dropped bit 40 onwards to zero and lo points towards
// zero, x lies just below hi, and the rounding of x goes up to hi: also "keep
// hi's 40 bits". That includes hi a power of two and x in the binade below.
double StoredDoubleOutsideFastRange(long double x);

// Binary exponents -127 .. 125 of a double: the value then lies in
// [2^-128, 2^126], where neither the flush to zero nor the limit of ToReal6
// applies, and rounding at bit 40 is all there is to it.
inline bool InFastStoredRange(std::uint64_t bits) {
  const std::uint64_t biased = (bits >> 52) & 0x7FF;
  return biased >= 1023 - 127 && biased <= 1023 + 125;
}
inline constexpr std::uint64_t kBitsBelow40 = (std::uint64_t{1} << 13) - 1;  // 53 - 40 bits of a double
inline constexpr std::uint64_t kHalfBelow40 = std::uint64_t{1} << 12;

// bits cut to 40 significant bits, plus one unit there when up: adding to
// the bit pattern carries into the exponent when the 40 bits were all ones,
// the rounded magnitude's next binade.
inline double CutAtBit40(std::uint64_t bits, bool up) {
  return std::bit_cast<double>((bits & ~kBitsBelow40) + (static_cast<std::uint64_t>(up) << 13));
}

inline double StoredDouble(long double x) {
  const double hi = static_cast<double>(x);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(hi);
  if (!InFastStoredRange(bits)) return StoredDoubleOutsideFastRange(x);
  const std::uint64_t below = bits & kBitsBelow40;
  bool up = below > kHalfBelow40;
  if (below == kHalfBelow40) {  // rare: then lo decides
    const double lo = static_cast<double>(x - hi);
    up = lo == 0 || ((lo < 0) == (hi < 0));
  }
  return CutAtBit40(bits, up);
}

inline double StoredDouble(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (!InFastStoredRange(bits)) return StoredDoubleOutsideFastRange(x);
  return CutAtBit40(bits, (bits & kBitsBelow40) >= kHalfBelow40);  // a tie is exact: away from zero
}
