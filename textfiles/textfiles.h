// Text files with the program-wide pending error code: the reader and the
// writer, file identity, atomic replacement and the cut to whole lines.
// Every file both programs read or write passes through here: see
// docs/numbers-and-files.md for the choices left open.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "real6/real6.h"
#include "real6/stored_double.h"

// ---------------------------------------------------------------------------
// The pending error code: one per thread for all text input and output
// (the program's own thread has the program's; a thread that writes for the
// contour run has its own and hands a failure back). The first failure sets
// it; while it is non-zero every text read or write, on any file or on the
// screen, does nothing (reads give 0 or empty text).
// Inline: the readers and writers ask for it once a line or a cell.
namespace numtext_detail {
inline thread_local int pendingIoError = 0;  // 0 = none
}  // namespace numtext_detail
inline int PendingIoError() { return numtext_detail::pendingIoError; }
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

// Cuts every file that a writer with storage (UseBuffer) has open back to
// the end of the last line written whole; for the program's end by a
// signal or a stop, as it may leave such a file in the middle of a line.
// A write to such a file that another thread has under way is waited for
// first, and from then on only the thread that cut writes to them (another
// thread's write fails): the program is ending, and a later write would
// leave a line cut short again. Safe in a signal handler: atomics, a short
// sleep while a write finishes, ftruncate and nothing else. A file nothing
// has been written to yet is left as it is.
void CutFilesToWholeLines();

// Puts the file saved, just written and closed, in the place of name: the
// way to rewrite a file so that a failure leaves the old one whole. While an
// error is pending, when name may not be written (closed to writing), or
// when the replacing fails (the error is then set), saved is removed instead
// and name stays as it was.
void ReplaceFileWith(const std::string& name, const std::string& saved);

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

// Which file a name or an open file is: its device and inode.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool Is(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};
// The file name leads to, links followed; unknown when it leads to none.
FileIdentity IdentityOfName(const std::string& name);

// What TextReader::Open takes besides a regular file.
enum class Readable {
  // Also a named pipe that a writer has open. Not a device: an endless one
  // such as /dev/zero would hold the reader in one line for ever, where no
  // key is looked at.
  kFileOrPipe,
  kRegularFileOnly,
};

// What TextWriter::OpenForWriting found.
struct WriteOpening {
  int error = 0;           // 0: open; otherwise the error number of the failure
  bool inUse = false;      // another open file holds the lock (error 5)
  bool isAvoided = false;  // the file is the one to avoid (error 5)
};

class TextReader {
 public:
  TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();  // closes without touching the pending error

  // Opens name for reading; a failure only sets the pending error. Never
  // waits: a named pipe that no writer has open, and anything kinds does not
  // take, is error 5 (access denied), as is a folder.
  void Open(const std::string& name, Readable kinds = Readable::kFileOrPipe);
  // Closes; a failing close sets the pending error.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The open file's identity; unknown when none is open.
  FileIdentity Identity() const;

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
  // ReadLineStored(column) and then SkipLine(): the same value, pending
  // error and position afterwards, whatever the line holds. A line of the
  // shape learnt from an earlier one (NodeShape) is taken here, inline: a
  // few comparisons, the kept number converted from its known places, and
  // no call but the pending-error check.
  double ReadNodeLine(int column) {
    double value;
    if (ReadNodeLineIfKnown(column, value)) return value;
    return ReadNodeLineSlow(column);
  }
  // ReadNodeLine where the line is of the shape learnt (the case that can
  // neither fail nor set an error): true with its value, the line read;
  // false, having read nothing, where ReadNodeLine must decide. Taken when
  // the line fits node_ with kNodeReadable bytes in the buffer and nothing
  // is pending.
  bool ReadNodeLineIfKnown(int column, double& value) {
    if (column != node_.column || end_ - pos_ < kNodeReadable) return false;
    const char* const line = buffer_ + pos_;
    if (!FitsNodeShape(line) || PendingIoError() != 0) return false;
    if (!KeptNodeValue(line, value)) return false;
    pos_ += node_.span;
    return true;
  }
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

  // A node line learnt whole, CR LF included, when shape_ (all numbers
  // plain) fits it. Byte i of a line of the same shape, i < span, less
  // base[i], is at most limit[i] (as unsigned bytes): a digit where digits
  // go, the line's own character elsewhere, except at a sign that may
  // flip: a blank or '-' that starts the line or follows a separator and
  // stands before a digit, or '+' or '-' between an exponent letter and a
  // digit. There base[i] is the sign of the last line that fitted (most
  // lines have the signs of the one before), and either of the pair fits:
  // flip[i] is the xor of the two (0 elsewhere), and the lesser of a byte
  // and the byte xor flip[i] is the pair's lesser for either of the two
  // and for no other byte. A 3-digit exponent's first digit must be 0 (any
  // other gives a power of ten beyond the exact ones).
  // A line that fits therefore holds the same tokens in the same places,
  // each plain whatever its digits and those signs, and its CR LF right
  // behind the last: the remembered shape_ holds for it, only its kept
  // number needs reading, and SkipLine would end right after its LF.
  static constexpr std::size_t kNodeSpan = 64;  // a line of at most 62 characters and its CR LF
  static constexpr int kDigitWindow = 16;       // the kept number's digits and point lie within
  // No column a caller can give: nothing learnt.
  static constexpr std::int64_t kNoNodeShape = INT64_MIN;
  struct NodeShape {
    alignas(16) char base[kNodeSpan];   // 0 from span on
    alignas(16) char limit[kNodeSpan];  // 9 at a digit, else 0; 0xFF from span on: anything goes
    alignas(16) char flip[kNodeSpan];
    std::int64_t column = kNoNodeShape;
    std::size_t span = 0;
    // The number at column, of these parts; a line without one reads as
    // 0 through the same steps: no digits, no exponent, power 0.
    // A byte of the line that is '-' exactly when the number is negative:
    // its sign, or where that cannot be '-' (no sign), its first byte (a
    // line without the number: its CR).
    std::size_t signAt = 0;
    std::size_t exponentSignAt = 0;  // likewise for its exponent
    // Those of base: the sign bit of the number's double, and 0 for a
    // positive exponent, -1 for a negative one.
    std::uint64_t sign = 0;
    int exponentNegation = 0;
    // kMaxExactPower less the count of fraction digits: the power of ten
    // of the number, as an index of kPowersOfTen, is this plus the exponent.
    int powerBias = 0;
    bool exactInDouble = false;  // at most 15 digits, below 2^53
    // powerBias, or without exactInDouble one that puts every index beyond
    // the table (and the number out of the inline steps).
    int doublePowerBias = 0;
    // The digits of the number as one integer (at most 15 of them, with the
    // point, or 16) from the 16 bytes at digitsAt, in four groups of 4
    // bytes: weight[k] is the place value of byte k within its group (0 for
    // a byte that is no digit of it), so that group g is at most 9999;
    // groupScale the place values of groups 0 and 2 over groups 1 and 3,
    // halfScale that of the first two groups over the last two.
    std::size_t digitsAt = 0;
    alignas(16) std::int16_t weight[kDigitWindow] = {};
    alignas(16) std::int16_t groupScale[8] = {};
    std::int64_t halfScale = 0;
    double halfScaleAsDouble = 0;
    // The exponent's last two digits in the 2 bytes at exponentAt, or its
    // only one in the second; exponentMask keeps their low 4 bits only (0
    // when the number has no exponent).
    std::size_t exponentAt = 0;
    std::uint16_t exponentMask = 0;
  };
  // The 64 bytes compared, and the 16 from the kept number's first digit.
  static constexpr std::size_t kNodeReadable = kNodeSpan + kDigitWindow;

  // ReadLineStored and SkipLine, then learning the line's shape.
  double ReadNodeLineSlow(int column);
  // Makes node_ the shape of the span bytes at line (a line with its CR LF,
  // just read by ReadLineStored for column) when shape_ fits them.
  void LearnNodeShape(const char* line, std::size_t span, int column);

  // Bytes offset .. offset + 15 of line: 0 where node_ allows the byte
  // with the signs of base.
  __m128i NodeBytesMisfit(const char* line, std::size_t offset) const {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + offset));
    const __m128i base = _mm_load_si128(reinterpret_cast<const __m128i*>(node_.base + offset));
    const __m128i limit = _mm_load_si128(reinterpret_cast<const __m128i*>(node_.limit + offset));
    return _mm_subs_epu8(_mm_sub_epi8(bytes, base), limit);
  }
  // Requires kNodeSpan readable bytes from line. Where its signs are not
  // those of base, the line may still fit: then they become base's.
  bool FitsNodeShape(const char* line) {
    const __m128i misfit = _mm_or_si128(_mm_or_si128(NodeBytesMisfit(line, 0), NodeBytesMisfit(line, 16)),
                                        _mm_or_si128(NodeBytesMisfit(line, 32), NodeBytesMisfit(line, 48)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(misfit, _mm_setzero_si128())) == 0xFFFF || FitsNodeShapeSigns(line);
  }
  // FitsNodeShape where the signs differ from base's.
  [[gnu::noinline]] bool FitsNodeShapeSigns(const char* line);
  // Takes the signs of line (which fits node_) into base and what follows
  // from them.
  void TakeNodeSigns(const char* line);

  // The kept number's digits, of a line that fits node_, in two parts:
  // lanes 0 and 1 hold the values of the first and the last two groups.
  // Each multiply-add of 16-bit parts stays within 16 bits where it is
  // packed again: pairs at most 9 * 1000 + 9 * 100, groups 9999; the two
  // halves at most 9999 * 10^4 + 9999 < 2^31. A byte that is no digit
  // (less '0' any of 0 .. 255) has weight 0.
  __m128i KeptDigitHalves(const char* line) const {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + node_.digitsAt));
    const __m128i bytes = _mm_sub_epi8(raw, _mm_set1_epi8('0'));
    const __m128i noByte = _mm_setzero_si128();
    const __m128i* const weight = reinterpret_cast<const __m128i*>(node_.weight);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, noByte), _mm_load_si128(weight));
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(bytes, noByte), _mm_load_si128(weight + 1));
    const __m128i groups = _mm_madd_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(1));
    return _mm_madd_epi16(_mm_packs_epi32(groups, groups),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(node_.groupScale)));
  }
  // The digits as one integer.
  std::int64_t KeptDigits(const char* line) const {
    const __m128i halves = KeptDigitHalves(line);
    const std::int64_t first = _mm_cvtsi128_si32(halves);
    const std::int64_t second = _mm_cvtsi128_si32(_mm_shuffle_epi32(halves, 1));
    return first * node_.halfScale + second;
  }
  // The same as a double; exact for at most 15 digits (below 2^53: both
  // the product and the sum are exact).
  double KeptDigitsAsDouble(const char* line) const {
    const __m128d halves = _mm_cvtepi32_pd(KeptDigitHalves(line));
    return _mm_cvtsd_f64(halves) * node_.halfScaleAsDouble + _mm_cvtsd_f64(_mm_unpackhi_pd(halves, halves));
  }
  // The kept number's exponent, of a line that fits node_: of its last
  // digits d0 d1 (a leading one 0) times 0x0A01, byte 1 holds 10 * d0 + d1
  // (at most 99, no carry).
  int KeptExponent(const char* line) const {
    std::uint16_t digits;
    __builtin_memcpy(&digits, line + node_.exponentAt, sizeof digits);
    return static_cast<int>(((static_cast<std::uint32_t>(digits & node_.exponentMask) * 0x0A01) >> 8) & 0xFF);
  }

  // 10^0 .. 10^22 are exact doubles (5^22 < 2^53); kPowersOfTen[i] is
  // 10^|i - kMaxExactPower|.
  static constexpr int kMaxExactPower = 22;
  static constexpr double kPowersOfTen[2 * kMaxExactPower + 1] = {
      1e22, 1e21, 1e20, 1e19, 1e18, 1e17, 1e16, 1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9,  1e8,
      1e7,  1e6,  1e5,  1e4,  1e3,  1e2,  1e1,  1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

  // The kept number of a line that fits node_, as ReadLineStored gives it;
  // false for a power of ten beyond the exact ones, which ParseReal decides.
  // digits * 10^power as ParseReal gives it, stored: both operands exact,
  // one operation rounds once, correctly (Clinger), in the working
  // precision, to x; then rounded at bit 40. When digits and 10^power are
  // exact doubles, the same operation on doubles gives q, which differs
  // from x by less than one unit of q's last bit (half a unit from the
  // exact value, and x less than 2^-11 of one): the 13 bits of q below its
  // 40 then round as those of x do unless they are exactly half, where x
  // may lie on either side; CutAtBit40 rounds the others (a carry into the
  // exponent is the next binade). With at most 15 digits and |power| <= 22,
  // q is 0 or lies from 10^-22 to 10^37, where StoredDouble only rounds at
  // bit 40 (0 stays 0).
  bool KeptNodeValue(const char* line, double& value) const {
    const NodeShape& s = node_;
    const unsigned index = KeptPowerIndex(line, s.doublePowerBias);
    if (index > 2 * kMaxExactPower) return KeptValueBeyondDoubles(line, value);
    const double digits = KeptDigitsAsDouble(line);
    const double q = index < kMaxExactPower ? digits / kPowersOfTen[index] : digits * kPowersOfTen[index];
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    const std::uint64_t below = bits & kBitsBelow40;
    if (below == kHalfBelow40) {
      value = KeptValueInWorkingPrecision(line, index);
      return true;
    }
    value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(CutAtBit40(bits, below > kHalfBelow40)) | s.sign);
    return true;
  }
  // The kept number's power of ten as an index of kPowersOfTen, from bias.
  unsigned KeptPowerIndex(const char* line, int bias) const {
    const int exponent = KeptExponent(line);
    return static_cast<unsigned>(bias + ((exponent ^ node_.exponentNegation) - node_.exponentNegation));
  }
  // KeptNodeValue where the index is beyond the table: for 16 digits, the
  // value through the working precision when the true power lies within;
  // false otherwise.
  [[gnu::noinline]] bool KeptValueBeyondDoubles(const char* line, double& value) const;
  // The kept number of a line that fits node_, its power of ten at index
  // of kPowersOfTen, through the working precision: for 16 digits, and
  // where the double's quotient lies at half a unit of bit 40.
  [[gnu::noinline]] double KeptValueInWorkingPrecision(const char* line, unsigned index) const;

  // Wanting a named pipe to have a writer, the first bytes read without
  // waiting; false when it has none or the read failed.
  bool TakeFirstPipeBytes();

  // The buffer is on the heap, as every large buffer: a reader may live on a
  // small stack.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  int fd_ = -1;
  bool eof_ = false;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  LineShape shape_;
  NodeShape node_;
  char* const buffer_;
};

class TextWriter {
 public:
  TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();  // flushes and closes without touching the pending error

  // Creates name, or empties it: OpenForWriting, then Empty. A failure only
  // sets the pending error.
  void Create(const std::string& name);
  // Opens name for writing, creating it, without emptying it and without
  // touching the pending error; never waits. A regular file is locked
  // (flock, exclusive) while the writer has it open: one that another open
  // file holds locked (inUse), or that is the file avoid (isAvoided), is
  // left as it was. A device is taken as it is, unlocked; a named pipe or a
  // socket is refused. On any failure the writer stays closed.
  WriteOpening OpenForWriting(const std::string& name, const FileIdentity& avoid = {});
  // Empties the regular file OpenForWriting opened; a failure sets the
  // pending error.
  void Empty();
  // Creates a new file, never through a link, of the name prefix followed by
  // characters no other writer uses now, in mode 0666 less the umask; returns
  // its name, or "" with the pending error set (nothing is created while an
  // error is pending).
  std::string CreateUnique(const std::string& prefix);
  // The open file's descriptor, or -1.
  int Descriptor() const { return fd_; }
  // Writes what the buffer holds, even while an error is pending; false when
  // that fails (no error is set).
  bool FlushBuffer() { return Flush(); }
  // Writes to an already open descriptor (standard output); Close() then
  // flushes but leaves the descriptor open.
  void Attach(int fd);
  // Flushes and closes; a failure sets the pending error (101 for a failed
  // or short write).
  void Close();
  // From the first write of each file on, collects in storage (size bytes,
  // a power of two above 32 KiB, kept while the writer is in use) instead
  // of the writer's own 32 KiB. The first write still comes after 32 KiB and
  // ends after a whole line, so that a file that cannot take them (a full
  // disk, a size limit) is found out as early; later writes are larger and
  // end where the file reaches a multiple of size, whole lines or not: the
  // system then keeps the file in large pieces, which costs it much less
  // per byte. Until the writer is closed, CutFilesToWholeLines cuts such a
  // file back to the end of the last line it has written whole.
  void UseBuffer(char* storage, std::size_t size);
  // The same cut for this writer's file alone (one with storage), as after
  // a write that failed part way; failures are ignored.
  void CutToWholeLines();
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
  // How many more bytes the buffer takes before a write: the next byte
  // appended beyond them starts one.
  std::size_t Unfilled() const { return capacity_ - used_; }

 private:
  bool Ready();            // false while an error is pending; sets 101 when not open
  bool Flush();            // writes and empties the buffer; false on failure
  bool WriteOut(std::size_t count);  // writes the buffer's first count bytes; false on failure
  void Forget();           // no longer among the files CutFilesToWholeLines cuts
  bool CloseDescriptor();  // flushes, closes an owned descriptor; false on failure

  int fd_ = -1;
  bool ownsFd_ = false;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;  // bytes written since Create or Attach
  int cutSlot_ = -1;           // the file's place among those CutFilesToWholeLines cuts, or -1
  // Takes the descriptor of a file just opened.
  void Take(int fd, bool owned);

  static constexpr std::size_t kBufferSize = 32 * 1024;
  char* const buffer_;    // on the heap: a writer may live on a small stack
  char* data_ = buffer_;  // buffer_, or after the first write the storage given to UseBuffer
  std::size_t capacity_ = kBufferSize;
  char* storage_ = nullptr;
  std::size_t storageSize_ = 0;
};

