#include "isohost/level_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <emmintrin.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "syscalls/syscalls.h"
#include "textfiles/textfiles.h"

namespace {

constexpr char kEndOfFile = 26;
// A segment line as the contour run writes it, with its CR LF.
constexpr std::size_t kFixedLineLength = kLongestLevelLine + 2;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* FirstLineEnd(const char* begin, const char* end) {
  const void* cr = std::memchr(begin, '\r', end - begin);
  const void* lf = std::memchr(begin, '\n', (cr ? static_cast<const char*>(cr) : end) - begin);
  return static_cast<const char*>(lf ? lf : cr);
}

const char* SkipBlanks(const char* at, const char* end) {
  while (at < end && IsBlank(*at)) ++at;
  return at;
}

std::string Trimmed(const char* begin, const char* end) {
  begin = SkipBlanks(begin, end);
  while (end > begin && IsBlank(end[-1])) --end;
  return std::string(begin, end);
}

// The 16 bytes of a field and the blank after it all of the shape
// "-d.dddddddE+dddd": digits where digits go, '.' and 'E' in their places,
// ' ' or '-' for the sign, '+' or '-' for the exponent's. One compare per
// kind of byte over the whole field (SSE2, which every x86-64 has).
bool FieldShape(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Digits: byte - '0' below 10, as signed bytes after moving 0 to -128.
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>('0' + 128)));
  const int digits = _mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 10))));
  const auto at = [&](char c) { return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))); };
  constexpr int kDigits = 0b1111001111111010;  // bits 1, 3..9, 12..15
  const int minus = at('-');
  const int fixed = (at('.') & 0x4) | (at('E') & 0x400) | ((at(' ') | minus) & 0x1) | ((at('+') | minus) & 0x800);
  return (digits & kDigits) == kDigits && fixed == 0xC05;
}

// One field of width 16 as the contour run writes it, "-d.dddddddE+dddd"
// with a blank for the sign of a value not below zero. Its value is the
// 8-digit integer times a power of ten of at most 22, both exact in a
// double, so one multiplication or division rounds it as from_chars does;
// other exponents are left to the general path (false).
bool FixedField(const char* p, double& value) {
  if (!FieldShape(p)) return false;
  std::uint64_t bytes;
  std::memcpy(&bytes, p + 2, 8);  // '.' and the seven digits after it, first byte lowest
  bytes = ((bytes & ~std::uint64_t{0xFF}) | static_cast<unsigned char>(p[1])) - 0x3030303030303030;
  bytes = (bytes * 10 + (bytes >> 8)) & 0x00FF00FF00FF00FF;  // pairs of digits
  bytes = (bytes * 100 + (bytes >> 16)) & 0x0000FFFF0000FFFF;
  const double mantissa = static_cast<double>((bytes * 10000 + (bytes >> 32)) & 0xFFFFFFFF);
  const int exponent = ((p[12] - '0') * 10 + (p[13] - '0')) * 100 + (p[14] - '0') * 10 + (p[15] - '0');
  constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int scale = (p[11] == '-' ? -exponent : exponent) - 7;
  if (scale > 22 || scale < -22) return false;
  value = scale >= 0 ? mantissa * kPowers[scale] : mantissa / kPowers[-scale];
  if (p[0] == '-') value = -value;
  return true;
}

// A whole segment line of the contour run's shape at p (kFixedLineLength
// bytes readable).
bool FixedLine(const char* p, Segment& segment) {
  if (p[kLongestLevelLine] != '\r' || p[kLongestLevelLine + 1] != '\n') return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    if (p[17 * i + 16] != ' ' || !FixedField(p + 17 * i, v[i])) return false;
  }
  segment = {v[0], v[1], v[2], v[3]};
  return true;
}

enum class Line { kLine, kEnd, kTooLong };

// Splits the bytes of fd into lines of at most kLongestLevelLine bytes,
// carrying a line cut by a read over to the next one. The buffer never
// grows: a longer line is reported, not collected.
class LineSplitter {
 public:
  LineSplitter(int fd, std::size_t size) : fd_(fd), buffer_(size) {}

  // The next line without its line end (CR, CR LF, or LF alone).
  Line Next(const char*& begin, const char*& end) {
    for (;;) {
      const char* start = buffer_.data() + pos_;
      const char* stop = buffer_.data() + used_;
      const char* searchEnd = start + std::min<std::size_t>(stop - start, kLongestLevelLine + 1);
      if (const char* lineEnd = FirstLineEnd(start, searchEnd)) {
        if (*lineEnd == '\r' && lineEnd + 1 == stop && !ended_) {  // its LF may be in the next read
          Refill();
          continue;
        }
        begin = start;
        end = lineEnd;
        const bool crlf = *lineEnd == '\r' && lineEnd + 1 < stop && lineEnd[1] == '\n';
        pos_ = lineEnd - buffer_.data() + (crlf ? 2 : 1);
        return Line::kLine;
      }
      if (searchEnd - start > static_cast<std::ptrdiff_t>(kLongestLevelLine)) return Line::kTooLong;
      if (ended_) {
        if (start == stop) return Line::kEnd;
        begin = start;
        end = stop;
        pos_ = used_;
        return Line::kLine;
      }
      Refill();
    }
  }
  // The next kFixedLineLength bytes, or null when fewer are buffered.
  const char* Ahead() const {
    return used_ - pos_ >= kFixedLineLength ? buffer_.data() + pos_ : nullptr;
  }
  void Skip(std::size_t n) { pos_ += n; }
  bool Failed() const { return failed_; }

 private:
  void Refill() {
    std::memmove(buffer_.data(), buffer_.data() + pos_, used_ - pos_);
    used_ -= pos_;
    pos_ = 0;
    ssize_t got = SysRead(fd_, buffer_.data() + used_, buffer_.size() - used_);
    if (got <= 0) {
      failed_ = got < 0;
      ended_ = true;
      return;
    }
    // Byte 26 ends the file: what follows it is never looked at.
    if (const void* eof = std::memchr(buffer_.data() + used_, kEndOfFile, got)) {
      got = static_cast<const char*>(eof) - (buffer_.data() + used_);
      ended_ = true;
    }
    used_ += got;
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t used_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// Opens name for reading when it is a regular file (through links), else -1
// with the reason. The type is checked before the open, so that no device
// is opened, and again on the open file, which O_NONBLOCK keeps from
// waiting should the name have changed in between.
int OpenRegular(const std::string& name, std::string& error) {
  struct stat info;
  if (SysStat(name, info) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (S_ISREG(info.st_mode)) {
    const int fd = SysOpen(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
      error = std::strerror(errno);
      return -1;
    }
    if (SysFstat(fd, info) == 0 && S_ISREG(info.st_mode)) return fd;
    SysClose(fd);
  }
  error = std::string(FileKindName(info.st_mode)) + ", not a level file";
  return -1;
}

}  // namespace

bool ParseSegmentLine(const char* begin, const char* end, Segment& segment) {
  double values[4];
  const char* at = begin;
  for (double& value : values) {
    at = SkipBlanks(at, end);
    const auto [stop, error] = std::from_chars(at, end, value);
    if (error != std::errc() || !std::isfinite(value)) return false;
    if (stop < end && !IsBlank(*stop)) return false;
    at = stop;
  }
  if (SkipBlanks(at, end) != end) return false;
  segment = {values[0], values[1], values[2], values[3]};
  return true;
}

LevelFileInfo ReadLevelFile(const std::string& name,
                            const std::function<void(const Segment* segments, std::size_t count)>& each) {
  LevelFileInfo info;
  const int fd = OpenRegular(name, info.error);
  if (fd < 0) return info;
  LineSplitter lines(fd, 1 << 20);
  const char* begin;
  const char* end;
  std::size_t lineNumber = 1;
  Line line = lines.Next(begin, end);
  if (line == Line::kLine) info.levelText = Trimmed(begin, end);
  constexpr std::size_t kBatch = 1024;
  Segment batch[kBatch];
  std::size_t batched = 0;
  const auto add = [&](const Segment& s) {
    ++info.segments;
    batch[batched++] = s;
    if (batched == kBatch) each(batch, batched), batched = 0;
  };
  while (line == Line::kLine) {
    ++lineNumber;
    if (const char* ahead = lines.Ahead(); ahead && FixedLine(ahead, batch[batched])) {
      lines.Skip(kFixedLineLength);
      add(batch[batched]);
      continue;
    }
    line = lines.Next(begin, end);
    if (line != Line::kLine) break;
    Segment segment;
    if (ParseSegmentLine(begin, end, segment)) {
      add(segment);
    } else if (SkipBlanks(begin, end) != end) {
      ++info.badLines;  // an empty line is no segment, but no damage either
    }
  }
  if (batched) each(batch, batched);
  info.readable = !lines.Failed();
  if (lines.Failed()) info.error = "read error";
  if (line == Line::kTooLong) {
    info.damaged = true;
    info.error = "line " + std::to_string(lineNumber) + " is longer than a level file's lines (" +
                 std::to_string(kLongestLevelLine) + " bytes and the line end): damaged, read up to it";
  }
  SysClose(fd);
  return info;
}

LevelFileInfo ReadLevelFile(const std::string& name, const std::function<void(const Segment&)>& each) {
  return ReadLevelFile(name, [&](const Segment* segments, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) each(segments[i]);
  });
}

LevelFileInfo ReadLevelLine(const std::string& name) {
  LevelFileInfo info;
  const int fd = OpenRegular(name, info.error);
  if (fd < 0) return info;
  LineSplitter lines(fd, 4096);
  const char* begin;
  const char* end;
  const Line line = lines.Next(begin, end);
  if (line == Line::kLine) info.levelText = Trimmed(begin, end);
  info.readable = !lines.Failed();
  info.damaged = line == Line::kTooLong;
  SysClose(fd);
  return info;
}
