// TextReader: buffered text input over a POSIX descriptor.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "numtext/numtext.h"
#include "real6/stored_double.h"
#include "syscalls/syscalls.h"
#include "textfiles/real_token.h"
#include "textfiles/textfiles.h"

namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kLastSeparator = 32;  // every code up to this one separates tokens
constexpr std::size_t kRealTokenChars = 64;
// A short line is classified 64 bytes at a time, and its digits are read up
// to 7 bytes beyond the line.
constexpr std::size_t kShortLineReadable = kShortLine + 8;
constexpr std::size_t kIntTokenChars = 32;
// 15 decimal digits are below 2^53, exact in a double.
constexpr int kMaxDoubleDigits = 15;
// A power-of-ten bias that no exponent of 3 digits brings back to the table.
constexpr int kBeyondPowers = 4096;

}  // namespace

TextReader::TextReader() : buffer_(new char[kBufferSize]) {}

TextReader::~TextReader() {
  if (fd_ >= 0) SysClose(fd_);
  delete[] buffer_;
}

FileIdentity IdentityOfName(const std::string& name) {
  struct stat status;
  if (SysStat(name, status) != 0) return {};
  return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FileIdentity TextReader::Identity() const {
  struct stat status;
  if (fd_ < 0 || SysFstat(fd_, status) != 0) return {};
  return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

void TextReader::Open(const std::string& name, Readable kinds) {
  Close();
  eof_ = false;
  pos_ = 0;
  end_ = 0;
  shape_ = LineShape();
  node_ = NodeShape();
  // Without O_NONBLOCK the open of a named pipe would wait for a writer, and
  // that of some devices for a line.
  const int fd = SysOpen(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    SetIoError(OpenErrorNumber(errno));
    return;
  }
  fd_ = fd;
  struct stat status;
  const bool known = SysFstat(fd, status) == 0;
  // A folder opens for reading on POSIX but has no text: refused at once,
  // as a failing open for writing refuses it; where a regular file is meant
  // nothing else is taken either.
  bool taken = known && (S_ISREG(status.st_mode) || (kinds == Readable::kFileOrPipe && S_ISFIFO(status.st_mode)));
  if (taken && S_ISFIFO(status.st_mode)) taken = TakeFirstPipeBytes();
  if (!taken || SysClearNonBlocking(fd) != 0) {
    SysClose(fd);
    fd_ = -1;
    pos_ = end_ = 0;
    SetIoError(OpenErrorNumber(EACCES));
  }
}

bool TextReader::TakeFirstPipeBytes() {
  // Without a writer a read gives the end at once; with one that has not
  // written yet it would wait.
  const ssize_t count = SysRead(fd_, buffer_, kBufferSize);
  if (count > 0) end_ = static_cast<std::size_t>(count);
  return count > 0 || (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

void TextReader::Close() {
  // The bytes left in the buffer are never read again: without a file
  // every read only sets the error.
  node_ = NodeShape();
  if (fd_ < 0) return;
  const bool ok = SysClose(fd_);
  fd_ = -1;
  if (!ok) SetIoError(kErrorDiskRead);
}

bool TextReader::Ready() {
  if (PendingIoError() != 0) return false;
  if (fd_ < 0) {
    SetIoError(kErrorDiskRead);
    return false;
  }
  return true;
}

bool TextReader::Fill() {
  // Once an operation has failed, it reads nothing more.
  if (PendingIoError() != 0) return false;
  pos_ = 0;
  end_ = 0;
  const ssize_t count = SysRead(fd_, buffer_, kBufferSize);
  if (count < 0) {
    SetIoError(kErrorDiskRead);
    return false;
  }
  if (count == 0) {
    eof_ = true;
    return false;
  }
  end_ = static_cast<std::size_t>(count);
  return true;
}

int TextReader::PeekSlow() {
  if (pos_ < end_) {
    // The mark: nothing after it is ever read, and the inline Peek no longer
    // sees buffered bytes.
    eof_ = true;
    end_ = pos_;
    return -1;
  }
  if (eof_ || !Fill()) return -1;
  return Peek();
}

std::size_t TextReader::ReadToken(char* token, std::size_t capacity) {
  int c;
  while ((c = Peek()) >= 0 && c <= kLastSeparator) Advance();
  // The token is taken a buffered run at a time; the end-of-file mark is a
  // separator too, so the runs never pass it.
  std::size_t length = 0;
  while (Peek() > kLastSeparator) {
    std::size_t run = pos_;
    while (run < end_ && static_cast<unsigned char>(buffer_[run]) > kLastSeparator) ++run;
    const std::size_t stored = std::min(run - pos_, capacity - length);
    std::memcpy(token + length, buffer_ + pos_, stored);
    length += stored;
    pos_ = run;
  }
  return length;
}

long double TextReader::ReadReal() {
  if (!Ready()) return 0.0L;
  char token[kRealTokenChars];
  const std::size_t length = ReadToken(token, sizeof token);
  if (length == 0 || PendingIoError() != 0) return 0.0L;
  const RealParse parsed = ParseReal(std::string_view(token, length));
  if (parsed.errorPos != 0) {
    SetIoError(kErrorInvalidNumber);
    return 0.0L;
  }
  return parsed.value;
}

std::int32_t TextReader::ReadInt() {
  if (!Ready()) return 0;
  char token[kIntTokenChars];
  const std::size_t length = ReadToken(token, sizeof token);
  if (length == 0 || PendingIoError() != 0) return 0;
  const IntParse parsed = ParseInt(std::string_view(token, length));
  if (parsed.errorPos != 0) {
    SetIoError(kErrorInvalidNumber);
    return 0;
  }
  return parsed.value;
}

Real6 TextReader::ReadLineValue(int column) { return Real6FromDouble(ReadLineStored(column)); }

double TextReader::ReadLineStored(int column) {
  double value = 0;
  if (ReadBufferedLineValue(column, value)) return value;
  int count = 0;
  while (!AtLineEnd() && PendingIoError() == 0) {
    const long double number = ReadReal();
    if (++count == column) value = StoredDouble(number);
  }
  return value;
}

bool TextReader::ReadBufferedLineValue(int column, double& value) {
  // Peek fills an empty buffer, as the loop's first AtLineEnd would.
  if (PendingIoError() != 0 || fd_ < 0 || Peek() < 0) return false;
  const char* const begin = buffer_ + pos_;
  const char* const lineEnd =
      static_cast<const char*>(std::memchr(begin, kCarriageReturn, end_ - pos_));
  // A separator right before the CR lets ReadReal go on past the line end.
  if (lineEnd == nullptr || (lineEnd != begin && static_cast<unsigned char>(lineEnd[-1]) <= kLastSeparator)) {
    return false;
  }
  const int length = static_cast<int>(lineEnd - begin);
  if (length < kShortLine && end_ - pos_ >= kShortLineReadable) {
    return ReadShortLineValue(column, length, value);
  }
  // Within the line every token ends before the CR: the loop of ReadReal
  // calls takes exactly the runs of characters above 32, in order. An
  // unconvertible one is used up, as in ReadReal, and leaves the pending
  // error 106.
  double kept = 0;
  int count = 0;
  const char* p = begin;
  while (p != lineEnd) {
    for (; static_cast<unsigned char>(*p) <= kLastSeparator; ++p) {
      if (*p == kEndOfFileMark) return false;
    }
    const RealToken token = ScanRealToken(p, kRealTokenChars, ++count == column);
    if (count == column) kept = token.value;
    p = token.end;
    if (!token.valid) {
      SetIoError(kErrorInvalidNumber);
      break;
    }
  }
  pos_ = static_cast<std::size_t>(p - buffer_);
  value = kept;
  return true;
}

bool TextReader::ReadShortLineValue(int column, int length, double& value) {
  static_assert(sizeof shape_.text == kShortLine);
  const char* const begin = buffer_ + pos_;
  const LineClasses classes = ClassifyLine(begin);
  if ((classes.marks & ((std::uint64_t{1} << length) - 1)) != 0) return false;
  const ShortLine line = ReadShortLine(begin, length, classes, column, shape_);
  if (!line.valid) SetIoError(kErrorInvalidNumber);  // as ReadReal: the token is used up
  pos_ += static_cast<std::size_t>(line.end);
  value = line.value;
  return true;
}

double TextReader::ReadNodeLineSlow(int column) {
  // Whether the line's bytes stay where they are while it is read.
  const bool inBuffer = PendingIoError() == 0 && fd_ >= 0 && end_ - pos_ >= kNodeReadable;
  const std::size_t start = pos_;
  const double value = ReadLineStored(column);
  SkipLine();
  if (inBuffer && PendingIoError() == 0 && pos_ > start && pos_ - start <= kNodeSpan) {
    LearnNodeShape(buffer_ + start, pos_ - start, column);
  }
  return value;
}

namespace {

bool Bit(std::uint64_t mask, int i) { return ((mask >> i) & 1) != 0; }

// 10^n; requires 0 <= n <= 18.
std::int64_t TenTo(int n) {
  std::int64_t power = 1;
  while (n-- > 0) power *= 10;
  return power;
}

// The other sign allowed at character i of a classified line of length
// characters, all of whose numbers are plain, or the character itself: a
// number's sign flips between a blank and '-' where it starts the line or
// follows a separator and a digit follows (a blank there only separates,
// and then one more token begins with '-'), an exponent's between '+' and
// '-'. Either way every token stays plain and in its place.
char FlippedSign(const char* line, int length, const LineClasses& classes, int i) {
  const char c = line[i];
  if (i + 1 >= length || !Bit(classes.digits, i + 1)) return c;
  if (i == 0 || Bit(classes.separators, i - 1)) {
    if (c == ' ') return '-';
    if (c == '-') return ' ';
  } else if (line[i - 1] == 'E' || line[i - 1] == 'e') {
    if (c == '+') return '-';
    if (c == '-') return '+';
  }
  return c;
}

// Where the kept number's digits lie in a line of shape (kept), for the
// 16-byte multiply-adds of KeptDigits; false when its digits and point
// take more than 16 bytes.
bool PlaceDigits(const LineShape& shape, std::size_t& digitsAt, std::int16_t (&weight)[16], std::int16_t (&groupScale)[8],
                 std::int64_t& halfScale) {
  constexpr int kWindow = 16;
  constexpr int kGroup = 4;
  const int start = shape.integerStart;
  const int fractionEnd = shape.fractionStart + shape.fractionDigits;
  const int end = shape.fractionDigits > 0 ? fractionEnd : shape.integerStart + shape.integerDigits;
  if (end - start > kWindow) return false;
  digitsAt = static_cast<std::size_t>(start);
  int inGroup[kWindow / kGroup] = {};
  for (int k = kWindow - 1; k >= 0; --k) {
    const int p = start + k;
    const bool digit = (p < shape.integerStart + shape.integerDigits) || (p >= shape.fractionStart && p < fractionEnd);
    weight[k] = 0;
    if (digit) weight[k] = static_cast<std::int16_t>(TenTo(inGroup[k / kGroup]++));
  }
  for (std::int16_t& scale : groupScale) scale = 0;
  groupScale[0] = static_cast<std::int16_t>(TenTo(inGroup[1]));
  groupScale[1] = 1;
  groupScale[2] = static_cast<std::int16_t>(TenTo(inGroup[3]));
  groupScale[3] = 1;
  halfScale = TenTo(inGroup[2] + inGroup[3]);
  return true;
}

}  // namespace

void TextReader::LearnNodeShape(const char* line, std::size_t span, int column) {
  // A short line ended by its first CR and an LF, without the end-of-file
  // mark, whose numbers are the plain ones of shape_: each of them valid
  // whatever its digits, and no separator before the CR (shape_ has none).
  const int length = static_cast<int>(span) - 2;
  if (length < 0 || line[length] != kCarriageReturn || line[length + 1] != kLineFeed ||
      std::memchr(line, kCarriageReturn, static_cast<std::size_t>(length)) != nullptr) {
    return;
  }
  const LineClasses classes = ClassifyLine(line);
  const std::uint64_t inSpan = span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1;
  if ((classes.marks & inSpan) != 0 || !FitsLineShape(line, length, classes, column, shape_)) return;
  NodeShape node{};
  if (shape_.kept && !PlaceDigits(shape_, node.digitsAt, node.weight, node.groupScale, node.halfScale)) return;
  for (int i = 0; i < static_cast<int>(kNodeSpan); ++i) {
    const char c = line[i];
    const char flipped = i < length ? FlippedSign(line, length, classes, i) : c;
    if (i >= static_cast<int>(span)) {
      node.limit[i] = '\xFF';
    } else if (Bit(classes.digits, i)) {
      node.base[i] = '0';
      node.limit[i] = 9;
    } else {
      node.base[i] = c;
      node.flip[i] = static_cast<char>(c ^ flipped);
    }
  }
  node.span = span;
  node.column = column;
  node.halfScaleAsDouble = static_cast<double>(node.halfScale);
  const std::size_t lineEnd = static_cast<std::size_t>(length);  // the CR
  if (!shape_.kept) {
    // No digits (all weights 0), no exponent (mask 0), power 0: 0.
    node.signAt = node.exponentSignAt = lineEnd;
    node.powerBias = node.doublePowerBias = kMaxExactPower;
    node.exactInDouble = true;
    node_ = node;
    TakeNodeSigns(line);
    return;
  }
  // A sign's place when it may flip or is '-', else a byte that is never '-'.
  const auto signByte = [&node](int i, bool negative) {
    return i >= 0 && (node.flip[i] != 0 || negative) ? static_cast<std::size_t>(i) : node.digitsAt;
  };
  node.signAt = signByte(shape_.integerStart - 1, shape_.negative);
  node.exponentSignAt = shape_.exponentDigits > 0 ? signByte(shape_.exponentStart - 1, shape_.negativeExponent)
                                                  : node.digitsAt;
  node.powerBias = kMaxExactPower - shape_.fractionDigits;
  node.exactInDouble = shape_.integerDigits + shape_.fractionDigits <= kMaxDoubleDigits;
  node.doublePowerBias = node.exactInDouble ? node.powerBias : kBeyondPowers;
  node.exponentAt = node.digitsAt;
  if (shape_.exponentDigits > 0) {
    // The digits end at byte 1; at least "1E" stands before them.
    node.exponentAt = static_cast<std::size_t>(shape_.exponentStart + shape_.exponentDigits - 2);
    node.exponentMask = shape_.exponentDigits == 1 ? 0x0F00 : 0x0F0F;
  }
  if (shape_.exponentDigits == 3) {
    const int first = shape_.exponentStart;
    if (line[first] != '0') return;  // a power beyond the exact ones: read slowly
    node.limit[first] = 0;
  }
  node_ = node;
  TakeNodeSigns(line);
}

bool TextReader::FitsNodeShapeSigns(const char* line) {
  __m128i misfit = _mm_setzero_si128();
  for (std::size_t offset = 0; offset < kNodeSpan; offset += 16) {
    const auto at = [offset](const char* bytesOf) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(bytesOf + offset));
    };
    const __m128i flip = at(node_.flip);
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + offset));
    const __m128i bytes = _mm_min_epu8(raw, _mm_xor_si128(raw, flip));
    const __m128i lesser = _mm_min_epu8(at(node_.base), _mm_xor_si128(at(node_.base), flip));
    misfit = _mm_or_si128(misfit, _mm_subs_epu8(_mm_sub_epi8(bytes, lesser), at(node_.limit)));
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(misfit, _mm_setzero_si128())) != 0xFFFF) return false;
  TakeNodeSigns(line);
  return true;
}

void TextReader::TakeNodeSigns(const char* line) {
  // The line's byte where a sign may flip, base's elsewhere.
  for (std::size_t offset = 0; offset < kNodeSpan; offset += 16) {
    __m128i* const base = reinterpret_cast<__m128i*>(node_.base + offset);
    const __m128i fixed =
        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(node_.flip + offset)), _mm_setzero_si128());
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + offset));
    _mm_store_si128(base, _mm_or_si128(_mm_and_si128(fixed, _mm_load_si128(base)), _mm_andnot_si128(fixed, raw)));
  }
  node_.sign = static_cast<std::uint64_t>(line[node_.signAt] == '-') << 63;
  node_.exponentNegation = line[node_.exponentSignAt] == '-' ? -1 : 0;
}

bool TextReader::KeptValueBeyondDoubles(const char* line, double& value) const {
  if (node_.exactInDouble) return false;  // a power of ten beyond the exact ones
  const unsigned index = KeptPowerIndex(line, node_.powerBias);
  if (index > 2 * kMaxExactPower) return false;
  value = KeptValueInWorkingPrecision(line, index);
  return true;
}

double TextReader::KeptValueInWorkingPrecision(const char* line, unsigned index) const {
  const long double digits = static_cast<long double>(KeptDigits(line));
  const long double power = kPowersOfTen[index];
  const double stored = StoredDouble(index < kMaxExactPower ? digits / power : digits * power);
  return node_.sign != 0 ? -stored : stored;
}

std::string TextReader::ReadText(int n) {
  std::string text;
  if (!Ready()) return text;
  int c;
  while (static_cast<int>(text.size()) < n && (c = Peek()) >= 0 && c != kCarriageReturn) {
    text += static_cast<char>(c);
    Advance();
  }
  if (PendingIoError() != 0) text.clear();
  return text;
}

void TextReader::SkipLine() {
  if (!Ready()) return;
  int c;
  while ((c = Peek()) >= 0) {
    Advance();
    if (c == kCarriageReturn) {
      if (Peek() == kLineFeed) Advance();
      return;
    }
  }
}

bool TextReader::AtLineEnd() {
  // Nothing is looked at while an error is pending or without a file.
  if (PendingIoError() != 0 || fd_ < 0) return true;
  const int c = Peek();
  return c < 0 || c == kCarriageReturn;
}
