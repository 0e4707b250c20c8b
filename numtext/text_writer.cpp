// TextWriter: buffered text output over a POSIX descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "numtext/numtext.h"
#include "numtext/sys_calls.h"

namespace {

constexpr int kWidestRealText = 26;

// One past the last line feed of the buffer's used part, or all of it when
// it holds no line end.
std::size_t WholeLinesLength(const char* buffer, std::size_t used) {
  for (std::size_t k = used; k > 0; --k) {
    if (buffer[k - 1] == '\n') return k;
  }
  return used;
}

}  // namespace

TextWriter::~TextWriter() {
  if (fd_ >= 0) CloseDescriptor();
}

void TextWriter::Create(const std::string& name) {
  Close();
  const int fd = SysOpen(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetIoError(OpenErrorNumber(errno));
    return;
  }
  fd_ = fd;
  ownsFd_ = true;
  data_ = buffer_;
  capacity_ = sizeof buffer_;
}

void TextWriter::Attach(int fd) {
  Close();
  fd_ = fd;
  ownsFd_ = false;
  data_ = buffer_;
  capacity_ = sizeof buffer_;
}

void TextWriter::UseBuffer(char* storage, std::size_t size) {
  storage_ = storage;
  storageSize_ = size;
}

void TextWriter::Close() {
  // What was accepted before is written even while an error is pending, and
  // the descriptor is always released.
  if (fd_ >= 0 && !CloseDescriptor()) SetIoError(kErrorDiskWrite);
}

bool TextWriter::Ready() {
  if (PendingIoError() != 0) return false;
  if (fd_ < 0) {
    SetIoError(kErrorDiskWrite);
    return false;
  }
  return true;
}

bool TextWriter::Flush() {
  const bool ok = used_ == 0 || SysWriteAll(fd_, data_, used_);
  used_ = 0;
  return ok;
}

bool TextWriter::CloseDescriptor() {
  bool ok = Flush();
  if (ownsFd_) ok = SysClose(fd_) && ok;
  fd_ = -1;
  ownsFd_ = false;
  return ok;
}

void TextWriter::Write(std::string_view text) {
  if (!Ready()) return;
  while (!text.empty()) {
    if (used_ == capacity_) {
      // A full buffer sends its whole lines only and keeps the rest, so that
      // a program ended by a signal leaves no line cut short in its files.
      const std::size_t whole = WholeLinesLength(data_, used_);
      if (!SysWriteAll(fd_, data_, whole)) {
        used_ = 0;
        SetIoError(kErrorDiskWrite);
        return;
      }
      used_ -= whole;
      char* const next = storage_ != nullptr ? storage_ : data_;
      std::memmove(next, data_ + whole, used_);
      data_ = next;
      capacity_ = storage_ != nullptr ? storageSize_ : capacity_;
    }
    const std::size_t count = std::min(text.size(), capacity_ - used_);
    std::memcpy(data_ + used_, text.data(), count);
    used_ += count;
    text.remove_prefix(count);
  }
}

void TextWriter::WriteReal(long double x, int width) {
  if (!Ready()) return;
  // Formatted in place when the widest text, max(width, 26) characters
  // (18 digits and 8 more), fits the buffer's free part.
  const std::size_t widest = static_cast<std::size_t>(std::max(width, kWidestRealText));
  if (capacity_ - used_ >= widest) {
    used_ += FormatRealTo(data_ + used_, x, width);
    return;
  }
  Write(FormatReal(x, width));
}

void TextWriter::WriteInt(std::int32_t n, int width) {
  if (!Ready()) return;
  Write(FormatInt(n, width));
}

void TextWriter::WriteLineEnd() { Write("\r\n"); }

void ReplaceFileWith(const std::string& name, const std::string& saved) {
  if (PendingIoError() == 0) {
    // A file closed to writing is not replaced either, as writing it in place
    // would not have been allowed.
    if (SysAccess(name.c_str(), W_OK) != 0 && errno != ENOENT) {
      SetIoError(OpenErrorNumber(errno));
    } else if (SysRename(saved.c_str(), name.c_str()) == 0) {
      return;
    } else {
      SetIoError(OpenErrorNumber(errno));
    }
  }
  SysUnlink(saved.c_str());
}
