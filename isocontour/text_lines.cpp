// The lines of a text grid read in pieces: the pieces' starts, fields, and
// the messages that name a line.
#include "isocontour/text_lines.h"

#include <unistd.h>

#include "syscalls/retry.h"

std::string LineError(const std::string& name, std::uint64_t line, const std::string& what) {
  return name + ":" + std::to_string(line) + ": " + what;
}

std::string Quoted(std::string_view field) {
  std::string text = "'";
  text += field.substr(0, 40);
  return text + (field.size() > 40 ? "...'" : "'");
}

std::string Unquoted(std::string_view field) {
  // A lone quote is its own front and back, so the length test keeps it as it stands; unlike
  // quotes at the two ends stay too.
  if (field.size() >= 2 && (field.front() == '"' || field.front() == '\'') && field.back() == field.front()) {
    field = field.substr(1, field.size() - 2);
  }
  return std::string(field);
}

// Counting stops once field last is passed, so the rest of the line is not split: for "1, 2;;3 4"
// with last 2 the result is 3. A result of last or less means the line was too short, and the out
// entries not reached keep their old values.
std::size_t FieldsAt(std::string_view line, const int (&wanted)[3], std::string_view (&out)[3], int last) {
  std::size_t i = 0, count = 0;
  while (i < line.size() && static_cast<int>(count) <= last) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    if (i == start) break;
    for (int k = 0; k < 3; ++k) {
      if (wanted[k] == static_cast<int>(count)) out[k] = line.substr(start, i - start);
    }
    ++count;
  }
  return count;
}

std::vector<std::uint64_t> PieceStarts(int fd, std::uint64_t start, std::uint64_t size, int pieces) {
  std::vector<std::uint64_t> starts{start};
  const std::uint64_t length = size - start;
  if (length < (std::uint64_t{4} << 20)) pieces = 1;
  for (int k = 1; k < pieces; ++k) {
    std::uint64_t at = start + length * static_cast<std::uint64_t>(k) / static_cast<std::uint64_t>(pieces);
    // A long line may have pushed the previous start past this even share; going beyond it keeps
    // the starts strictly rising.
    at = std::max(at, starts.back() + 1);
    // The first line end from the byte before at on; a CR LF as one.
    char look[4096];
    // If byte 99 ends a line and at is 100, the search finds that end and keeps 100 as the start.
    std::uint64_t p = at - 1;
    bool found = false;
    while (!found && p < size) {
      const ssize_t n = RetryOnEintr([&] { return pread(fd, look, sizeof look, static_cast<off_t>(p)); });
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (look[i] == '\n' || look[i] == '\r') {
          p += static_cast<std::uint64_t>(i) + 1;
          if (look[i] == '\r') {
            char after = 0;
            // Read on its own, as the LF may lie past the end of look.
            if (pread(fd, &after, 1, static_cast<off_t>(p)) == 1 && after == '\n') ++p;
          }
          found = true;
          break;
        }
      }
      if (!found) p += static_cast<std::uint64_t>(n);
    }
    // With no later line start the last piece takes all that remains, so there may be fewer pieces
    // than asked for.
    if (!found || p >= size) break;
    starts.push_back(p);
  }
  starts.push_back(size);
  return starts;
}

std::string ValueError(const char* prefix, std::string_view field, ValueText kind) {
  if (kind == ValueText::kOutOfRange) {
    return std::string(prefix) + Quoted(field) + " is outside the range of a stored real (" + kStoredRange +
           ")";
  }
  return Quoted(field) + " is not a number";
}

bool LineReader::Fill() {
  // The kept positions are indexes into the buffer, which the move below makes stale.
  nextLf_ = nextCr_ = kUnknown;
  std::memmove(buffer_.data(), buffer_.data() + pos_, filled_ - pos_);
  filled_ -= pos_;
  pos_ = 0;
  // Grown only for a long line: a reader per thread stays small.
  if (filled_ * 2 > buffer_.size() && buffer_.size() <= kMaxLineBytes) buffer_.resize(buffer_.size() * 2);
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, end_ - next_));
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = RetryOnEintr(
        [&] { return pread(fd_, buffer_.data() + filled_ + got, want - got, static_cast<off_t>(next_ + got)); });
    if (n < 0) return false;
    if (n == 0) break;  // the file got shorter: its end is here
    got += static_cast<std::size_t>(n);
  }
  filled_ += got;
  next_ += got;
  // Next takes next_ == end_ as the sign that the buffer holds the last bytes, so a shortened file
  // must pull end_ back or Next would go on filling.
  if (got < want) end_ = next_;
  return true;
}
