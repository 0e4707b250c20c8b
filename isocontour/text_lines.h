// The lines of a text grid read in pieces on the cores: the reader of a
// byte range, the pieces' starts, fields, and the messages that name a line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "isocontour/readers.h"

// Blanks, tabs, commas and semicolons, by byte: one load a character in the
// loops that split every line.
struct SeparatorTable {
  bool is[256] = {};
  constexpr SeparatorTable() {
    for (unsigned char c : {' ', '\t', ',', ';'}) is[c] = true;
  }
};
inline constexpr SeparatorTable kSeparators;
inline bool IsSeparator(char c) { return kSeparators.is[static_cast<unsigned char>(c)]; }
inline bool IsBlank(std::string_view line) {
  for (char c : line) {
    if (!IsSeparator(c)) return false;
  }
  return true;
}

// The lines of [start, end) of a file, through a buffer of its own (one per
// thread), each without its end (LF, CR LF or CR).
class LineReader {
 public:
  LineReader(int fd, std::uint64_t start, std::uint64_t end) : fd_(fd), next_(start), end_(end) {}

  enum class Step { kLine, kEnd, kTooLong, kReadFailed };
  // The file's offset of the next line.
  std::uint64_t Offset() const { return next_ - (filled_ - pos_); }
  Step Next(std::string_view& line) {
    for (;;) {
      const bool last = next_ == end_;  // nothing beyond the buffer
      // A CR as the buffer's last byte waits for the next fill, which tells
      // whether an LF belongs to it.
      const std::size_t scanEnd = last ? filled_ : std::max(pos_, filled_ > 0 ? filled_ - 1 : 0);
      const std::size_t i = LineEnd(pos_, scanEnd);
      if (i < scanEnd || (last && i > pos_)) {
        if (i - pos_ > kMaxLineBytes) return Step::kTooLong;
        line = std::string_view(buffer_.data() + pos_, i - pos_);
        pos_ = i < filled_ ? i + ((buffer_[i] == '\r' && i + 1 < filled_ && buffer_[i + 1] == '\n') ? 2 : 1) : i;
        return Step::kLine;
      }
      if (last) return Step::kEnd;
      if (i - pos_ > kMaxLineBytes) return Step::kTooLong;
      if (!Fill()) return Step::kReadFailed;
    }
  }

 private:
  // The first CR or LF in [from, to), or to. Where each of them lies next
  // is kept, so that a file of CR alone is not searched for an LF on
  // every line.
  std::size_t LineEnd(std::size_t from, std::size_t to) {
    return std::min({NextOf('\n', nextLf_, from), NextOf('\r', nextCr_, from), to});
  }
  std::size_t NextOf(char c, std::size_t& cached, std::size_t from) const {
    if (cached == kUnknown || cached < from) {
      const void* found = std::memchr(buffer_.data() + from, c, filled_ - from);
      cached = found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) : filled_;
    }
    return cached;
  }

  // Moves the unread bytes to the front and reads on; false when a read fails.
  bool Fill();

  int fd_;
  std::uint64_t next_;  // the file's next byte to read
  std::uint64_t end_;
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 18);
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
  static constexpr std::size_t kUnknown = ~std::size_t{0};
  std::size_t nextLf_ = kUnknown, nextCr_ = kUnknown;
};

// "name:line: what", the form of every complaint about one line.
std::string LineError(const std::string& name, std::uint64_t line, const std::string& what);
// A field as a message shows it: quoted, at most 40 characters.
std::string Quoted(std::string_view field);
// A header name without its quotes.
std::string Unquoted(std::string_view field);
// A value's text that is no number, or no stored real: what is wrong.
std::string ValueError(const char* prefix, std::string_view field, ValueText kind);

// The fields at the wanted places of a line (0-based, any order), split at
// runs of separators; the count of fields up to the last wanted one.
std::size_t FieldsAt(std::string_view line, const int (&wanted)[3], std::string_view (&out)[3], int last);

// Byte pieces of [start, size) that begin at line starts, at most pieces of
// them (one for a file below 4 MiB); the last entry is size.
std::vector<std::uint64_t> PieceStarts(int fd, std::uint64_t start, std::uint64_t size, int pieces);

// Runs work(k) for k = 0 .. count - 1 on threads of their own.
template <typename Work>
void OnThreads(std::size_t count, Work&& work) {
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < count; ++k) threads.emplace_back([&, k] { work(k); });
  if (count > 0) work(0);
  for (std::thread& t : threads) t.join();
}
