#include "isohost/level_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr char kEndOfFile = 26;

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

// Splits the bytes of fd into lines, carrying a line cut by a read over to
// the next one.
class LineSplitter {
 public:
  explicit LineSplitter(int fd) : fd_(fd), buffer_(1 << 20) {}

  // The next line without its line end (CR, CR LF, or LF alone); false at
  // the end of the file.
  bool Next(const char*& begin, const char*& end) {
    for (;;) {
      const char* start = buffer_.data() + pos_;
      const char* stop = buffer_.data() + used_;
      // A CR LF cut by a read leaves an empty line, passed over like any.
      if (const char* lineEnd = FirstLineEnd(start, stop)) {
        begin = start;
        end = lineEnd;
        const bool crlf = *lineEnd == '\r' && lineEnd + 1 < stop && lineEnd[1] == '\n';
        pos_ = lineEnd - buffer_.data() + (crlf ? 2 : 1);
        return true;
      }
      if (ended_) {
        if (start == stop) return false;
        begin = start;
        end = stop;
        pos_ = used_;
        return true;
      }
      Refill();
    }
  }
  bool Failed() const { return failed_; }

 private:
  void Refill() {
    std::memmove(buffer_.data(), buffer_.data() + pos_, used_ - pos_);
    used_ -= pos_;
    pos_ = 0;
    if (used_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a very long line
    ssize_t got;
    while ((got = read(fd_, buffer_.data() + used_, buffer_.size() - used_)) < 0 && errno == EINTR) {
    }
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

LevelFileInfo ReadLevelFile(const std::string& name, const std::function<void(const Segment&)>& each) {
  LevelFileInfo info;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    info.error = std::strerror(errno);
    return info;
  }
  LineSplitter lines(fd);
  const char* begin;
  const char* end;
  if (lines.Next(begin, end)) info.levelText = Trimmed(begin, end);
  Segment segment;
  while (lines.Next(begin, end)) {
    if (ParseSegmentLine(begin, end, segment)) {
      ++info.segments;
      each(segment);
    } else if (SkipBlanks(begin, end) != end) {
      ++info.badLines;  // an empty line is no segment, but no damage either
    }
  }
  info.readable = !lines.Failed();
  if (lines.Failed()) info.error = "read error";
  close(fd);
  return info;
}
