// TextReader: buffered text input over a POSIX descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <type_traits>

#include "numtext/numtext.h"
#include "real6/stored_double.h"
#include "syscalls/syscalls.h"
#include "textfiles/node_lines.h"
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

}  // namespace

TextReader::TextReader()
    : buffer_(new char[kBufferSize]) {
  new (shortLineShape_) ShortLineShape();
  new (nodePattern_) NodeLinePattern();
}

ShortLineShape& TextReader::ShortShape() {
  // The reader holds the shape's bytes and never destroys it.
  static_assert(sizeof(ShortLineShape) == kShortLineShapeSize && alignof(ShortLineShape) == 8);
  static_assert(std::is_trivially_destructible_v<ShortLineShape>);
  return *std::launder(reinterpret_cast<ShortLineShape*>(shortLineShape_));
}

TextReader::~TextReader() {
  if (fd_ >= 0) SysClose(fd_);
  delete[] buffer_;
}

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

FileIdentity IdentityOfName(const std::string& name) {
  struct stat status;
  if (SysStat(name, status) != 0) return {};
  return IdentityOf(status);
}

FileIdentity TextReader::Identity() const {
  struct stat status;
  if (fd_ < 0 || SysFstat(fd_, status) != 0) return {};
  return IdentityOf(status);
}

void TextReader::Open(const std::string& name, Readable kinds) {
  Close();
  eof_ = false;
  left_ = ~std::uint64_t{0};
  pos_ = 0;
  end_ = 0;
  ShortShape() = ShortLineShape();
  NodePattern() = NodeLinePattern();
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
  NodePattern() = NodeLinePattern();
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
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, left_));
  const ssize_t count = want == 0 ? 0 : SysRead(fd_, buffer_, want);
  if (count < 0) {
    SetIoError(kErrorDiskRead);
    return false;
  }
  if (count == 0) {
    eof_ = true;
    return false;
  }
  end_ = static_cast<std::size_t>(count);
  if (left_ != ~std::uint64_t{0}) left_ -= static_cast<std::uint64_t>(count);
  return true;
}

void TextReader::ReadRange(std::uint64_t start, std::uint64_t end) {
  if (!Ready()) return;
  pos_ = end_ = 0;
  eof_ = false;
  NodePattern() = NodeLinePattern();
  if (end < start || lseek(fd_, static_cast<off_t>(start), SEEK_SET) < 0) {
    SetIoError(kErrorDiskRead);
    return;
  }
  left_ = end - start;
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

double TextReader::ReadColumn(int column) {
  double value = 0;
  if (ReadColumnInBuffer(column, value)) return value;
  int count = 0;
  while (!AtLineEnd() && PendingIoError() == 0) {
    const long double number = ReadReal();
    if (++count == column) value = StoredDouble(number);
  }
  return value;
}

bool TextReader::ReadColumnInBuffer(int column, double& value) {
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
    return ReadColumnOfShortLine(column, length, value);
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

bool TextReader::ReadColumnOfShortLine(int column, int length, double& value) {
  static_assert(sizeof ShortLineShape::text == kShortLine);
  const char* const begin = buffer_ + pos_;
  const LineClasses classes = ClassifyLine(begin);
  if ((classes.marks & ((std::uint64_t{1} << length) - 1)) != 0) return false;
  const ShortLine line = ScanShortLine(begin, length, classes, column, ShortShape());
  if (!line.valid) SetIoError(kErrorInvalidNumber);  // as ReadReal: the token is used up
  pos_ += static_cast<std::size_t>(line.end);
  value = line.value;
  return true;
}

double TextReader::ReadNodeLineExact(int column) {
  // Whether the line's bytes stay where they are while it is read.
  const bool inBuffer = PendingIoError() == 0 && fd_ >= 0 && end_ - pos_ >= NodeLinePattern::kReadable;
  const std::size_t start = pos_;
  const double value = ReadColumn(column);
  SkipLine();
  if (inBuffer && PendingIoError() == 0 && pos_ > start && pos_ - start <= NodeLinePattern::kSpan) {
    NodePattern().Learn(buffer_ + start, pos_ - start, column, ShortShape());
  }
  return value;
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
