// TextWriter: buffered text output over a POSIX descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "numtext/numtext.h"
#include "numtext/sys_calls.h"

namespace {

constexpr int kWidestRealText = 26;

// One past the last line feed of the first count bytes, or 0 when there is
// none.
std::size_t LastLineEnd(const char* buffer, std::size_t count) {
  for (std::size_t k = count; k > 0; --k) {
    if (buffer[k - 1] == '\n') return k;
  }
  return 0;
}

// One past the last line feed of the buffer's used part, or all of it when
// it holds no line end.
std::size_t WholeLinesLength(const char* buffer, std::size_t used) {
  const std::size_t whole = LastLineEnd(buffer, used);
  return whole != 0 ? whole : used;
}

// The files CutFilesToWholeLines cuts: a descriptor (-1: a free place) and
// the length of the whole lines written to it. Lock-free atomics, so that a
// signal handler may read them at any moment.
struct CutFile {
  std::atomic<int> fd{-1};
  std::atomic<std::int64_t> wholeLength{0};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);
constexpr int kCutFiles = 64;
CutFile cutFiles[kCutFiles];

int TakeCutSlot(int fd) {
  for (int k = 0; k < kCutFiles; ++k) {
    int free = -1;
    if (cutFiles[k].fd.compare_exchange_strong(free, -2)) {
      cutFiles[k].wholeLength.store(0);
      cutFiles[k].fd.store(fd);
      return k;
    }
  }
  return -1;  // more files than places: such a file just is not cut
}

// Of used bytes following written ones, how many end the file at the last
// multiple of size among them; all of them when there is none.
std::size_t UpToMultiple(std::size_t used, std::uint64_t written, std::size_t size) {
  const std::uint64_t end = (written + used) / size * size;
  return end > written ? static_cast<std::size_t>(end - written) : used;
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
  written_ = 0;
  data_ = buffer_;
  capacity_ = sizeof buffer_;
}

void TextWriter::Attach(int fd) {
  Close();
  fd_ = fd;
  ownsFd_ = false;
  written_ = 0;
  data_ = buffer_;
  capacity_ = sizeof buffer_;
}

void TextWriter::UseBuffer(char* storage, std::size_t size) {
  storage_ = storage;
  storageSize_ = size;
  if (fd_ >= 0 && cutSlot_ < 0) cutSlot_ = TakeCutSlot(fd_);
}

void TextWriter::Forget() {
  if (cutSlot_ >= 0) cutFiles[cutSlot_].fd.store(-1);
  cutSlot_ = -1;
}

bool TextWriter::WriteOut(std::size_t count) {
  if (!SysWriteAll(fd_, data_, count)) return false;
  if (cutSlot_ >= 0) {
    if (const std::size_t whole = LastLineEnd(data_, count); whole != 0) {
      cutFiles[cutSlot_].wholeLength.store(static_cast<std::int64_t>(written_ + whole));
    }
  }
  written_ += count;
  return true;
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
  const bool ok = used_ == 0 || WriteOut(used_);
  used_ = 0;
  return ok;
}

bool TextWriter::CloseDescriptor() {
  bool ok = Flush();
  Forget();  // before the descriptor is closed and its number given to another file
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
      // a program ended by a signal leaves no line cut short in its files;
      // with storage, after the first write, it sends up to the file's next
      // multiple of the storage's size, which CutFilesToWholeLines makes
      // good at such an end.
      const std::size_t whole = data_ == storage_ ? UpToMultiple(used_, written_, storageSize_)
                                                  : WholeLinesLength(data_, used_);
      if (!WriteOut(whole)) {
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

void CutFilesToWholeLines() {
  for (CutFile& file : cutFiles) {
    const int fd = file.fd.load();
    if (fd >= 0) [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(file.wholeLength.load()));
  }
}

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
