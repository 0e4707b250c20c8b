// TextWriter: buffered text output over a POSIX descriptor.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "numtext/numtext.h"
#include "syscalls/syscalls.h"
#include "textfiles/textfiles.h"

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
// the length of the whole lines written to it (-1: nothing written yet).
// Lock-free atomics, so that a signal handler may read them at any moment.
struct CutFile {
  std::atomic<int> fd{-1};
  std::atomic<std::int64_t> wholeLength{-1};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);
constexpr int kCutFiles = 64;
CutFile cutFiles[kCutFiles];

int TakeCutSlot(int fd) {
  for (int k = 0; k < kCutFiles; ++k) {
    int free = -1;
    if (cutFiles[k].fd.compare_exchange_strong(free, -2)) {
      cutFiles[k].wholeLength.store(-1);
      cutFiles[k].fd.store(fd);
      return k;
    }
  }
  return -1;  // more files than places: such a file just is not cut
}

// The one cut to whole lines: the file back to the end of the last line
// written to it whole, or as it is when nothing was written to it (it holds
// none of this writer's lines). Through the file seam; async-signal-safe.
void CutToWholeLines(const CutFile& file) {
  const int fd = file.fd.load();
  const std::int64_t length = file.wholeLength.load();
  if (fd >= 0 && length >= 0) [[maybe_unused]] const int ignored = SysTruncate(fd, static_cast<off_t>(length));
}

// The writes to the files being cut, against the cut. The run's writer
// thread may be in the middle of a write when the program's end cuts the
// files on another thread; the cut waits for that write and closes the gate
// for every thread but its own, so that no write lands behind the cut.
enum Gate : int { kOpen, kWriting, kCut };
std::atomic<int> writeGate{kOpen};
static_assert(std::atomic<int>::is_always_lock_free);
thread_local bool writingHere = false;  // this thread holds the gate for a write
thread_local bool cutHere = false;      // this thread cut the files: its writes go on

// False when the files have been cut by another thread.
bool EnterGate() {
  if (cutHere) return true;
  int open = kOpen;
  while (!writeGate.compare_exchange_weak(open, kWriting)) {
    if (open == kCut) return false;
    open = kOpen;  // one writer at a time by design; a spurious failure
  }
  writingHere = true;
  return true;
}

void LeaveGate() {
  if (!writingHere) return;
  writingHere = false;
  int writing = kWriting;
  writeGate.compare_exchange_strong(writing, kOpen);  // stays kCut if this thread cut meanwhile
}

void CloseGate() {
  if (writingHere) {
    // A signal met this thread within its own write: no other write is under way.
    writeGate.store(kCut);
    cutHere = true;
    return;
  }
  int open = kOpen;
  while (!writeGate.compare_exchange_weak(open, kCut)) {
    if (open == kCut) return;  // cut before
    open = kOpen;
    const timespec pause{0, 100 * 1000};
    nanosleep(&pause, nullptr);  // a write of at most 128 KiB is finishing
  }
  cutHere = true;
}

// SIGXFSZ held back on this thread while it lives, then as it was before.
class SizeLimitSignalHeld {
 public:
  SizeLimitSignalHeld() {
    sigemptyset(&limit_);
    sigaddset(&limit_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &limit_, &before_);
  }
  ~SizeLimitSignalHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SizeLimitSignalHeld(const SizeLimitSignalHeld&) = delete;
  SizeLimitSignalHeld& operator=(const SizeLimitSignalHeld&) = delete;
  // Takes away a SIGXFSZ raised meanwhile, unless the thread held it back
  // already (it is then another's to take).
  void Drop() {
    if (sigismember(&before_, SIGXFSZ)) return;
    const timespec now = {0, 0};
    while (sigtimedwait(&limit_, nullptr, &now) == SIGXFSZ) {
    }
  }

 private:
  sigset_t limit_;
  sigset_t before_;
};

// Of used bytes following written ones, how many end the file at the last
// multiple of size among them; all of them when there is none.
std::size_t UpToMultiple(std::size_t used, std::uint64_t written, std::size_t size) {
  const std::uint64_t end = (written + used) / size * size;
  return end > written ? static_cast<std::size_t>(end - written) : used;
}

// Six characters of 36 from the system's random source (a counter and the
// clock when it has none): two writers at once, in this process or another,
// draw different ones but once in 2 billion, and then O_EXCL tells them.
std::string UniqueSuffix() {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::uint64_t counter = 0;
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(time(nullptr)) ^
           ++counter * 0x9E3779B97F4A7C15u;
  }
  std::string suffix;
  for (int k = 0; k < 6; ++k, bits /= 36) suffix += kAlphabet[bits % 36];
  return suffix;
}

}  // namespace

TextWriter::TextWriter() : buffer_(new char[kBufferSize]) {}

TextWriter::~TextWriter() {
  if (fd_ >= 0) CloseDescriptor();
  delete[] buffer_;
}

void TextWriter::Take(int fd, bool owned) {
  fd_ = fd;
  ownsFd_ = owned;
  written_ = 0;
  data_ = buffer_;
  capacity_ = kBufferSize;
}

WriteOpening TextWriter::OpenChecked(const std::string& name, const FileIdentity& avoid) {
  // Without O_NONBLOCK the open of a named pipe would wait for a reader;
  // without one it fails (ENXIO), as a socket's does. O_NOFOLLOW: a link
  // at the name is replaced, never written through.
  const int fd = SysOpen(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int failure = errno;
    struct stat link {};
    if (failure != ELOOP || SysLstat(name, link) != 0 || !S_ISLNK(link.st_mode)) return {OpenErrorNumber(failure)};
    // What the link leads to is looked at as the file itself would be: the
    // grid behind a link is refused, as through its own name.
    WriteOpening opening;
    opening.isLink = true;
    if (avoid.Is(IdentityOfName(name))) opening = {kErrorAccessDenied, false, true};
    return opening;
  }
  WriteOpening opening;
  struct stat status {};
  const bool known = SysFstat(fd, status) == 0;
  const FileIdentity identity{known, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  if (!known || !(S_ISREG(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
    opening.error = kErrorAccessDenied;
  } else if (avoid.Is(identity)) {
    opening = {kErrorAccessDenied, false, true};
  } else if (S_ISREG(status.st_mode) && SysLockExclusive(fd) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
    // Another writer has it; a file system without locks just goes unlocked.
    opening = {kErrorAccessDenied, true, false};
  } else if (SysClearNonBlocking(fd) != 0) {
    opening.error = OpenErrorNumber(errno);
  }
  if (opening.error != 0) {
    SysClose(fd);
    return opening;
  }
  Take(fd, true);
  return opening;
}

WriteOpening TextWriter::OpenForWriting(const std::string& name, const FileIdentity& avoid) {
  Close();
  const WriteOpening opening = OpenChecked(name, avoid);
  if (opening.isLink && opening.error == 0) {
    linkName_ = name;
    linkAvoid_ = avoid;
  }
  return opening;
}

bool TextWriter::ReplaceLink() {
  const std::string name = std::exchange(linkName_, {});
  // A few rounds, as another link may be planted between the removal and
  // the open; only a link is removed, never a file another run has made
  // there meanwhile (that one is opened and its lock decides).
  constexpr int kTries = 3;
  for (int k = 0; k < kTries; ++k) {
    struct stat link {};
    if (SysLstat(name, link) == 0 && S_ISLNK(link.st_mode) && SysUnlink(name.c_str()) != 0 && errno != ENOENT) {
      SetIoError(OpenErrorNumber(errno));
      return false;
    }
    const WriteOpening opening = OpenChecked(name, linkAvoid_);
    if (opening.error != 0) {
      SetIoError(opening.error);
      return false;
    }
    if (!opening.isLink) return true;
  }
  SetIoError(kErrorAccessDenied);
  return false;
}

void TextWriter::Empty() {
  if (!linkName_.empty() && !ReplaceLink()) return;
  struct stat status;
  if (fd_ < 0 || SysFstat(fd_, status) != 0) {
    SetIoError(kErrorAccessDenied);
  } else if (S_ISREG(status.st_mode) && status.st_size != 0 && SysTruncate(fd_, 0) != 0) {
    SetIoError(OpenErrorNumber(errno));
  }
}

void TextWriter::Create(const std::string& name) {
  const WriteOpening opening = OpenForWriting(name);
  if (opening.error != 0) {
    SetIoError(opening.error);
    return;
  }
  Empty();
}

std::string TextWriter::CreateUnique(const std::string& prefix) {
  Close();
  if (PendingIoError() != 0) return "";
  // O_EXCL with O_NOFOLLOW: a name that is taken, by a file, a named pipe or
  // a link planted there, is passed over, never opened.
  constexpr int kTries = 100;
  for (int k = 0; k < kTries; ++k) {
    const std::string name = prefix + UniqueSuffix();
    const int fd = SysOpen(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (SysClearNonBlocking(fd) == 0) {
        Take(fd, true);
        return name;
      }
      const int failure = errno;
      SysClose(fd);
      SysUnlink(name.c_str());
      SetIoError(OpenErrorNumber(failure));
      return "";
    }
    if (errno != EEXIST) {
      SetIoError(OpenErrorNumber(errno));
      return "";
    }
  }
  SetIoError(kErrorAccessDenied);
  return "";
}

void TextWriter::Attach(int fd) {
  Close();
  Take(fd, false);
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
  const bool cut = cutSlot_ >= 0;
  if (cut && !EnterGate()) return false;
  // A write beyond the file size limit raises SIGXFSZ, whose handler cuts
  // the file: held back until the part this write sent is counted, so that
  // the cut keeps its whole lines, as where another thread wrote.
  std::optional<SizeLimitSignalHeld> held;
  if (cut) held.emplace();
  const std::size_t sent = SysWriteAll(fd_, data_, count);
  const bool ok = sent == count;
  if (cut) {
    // What a failed write sent in part counts too: a cut after the failure
    // keeps the lines it sent whole.
    std::atomic<std::int64_t>& wholeLength = cutFiles[cutSlot_].wholeLength;
    if (const std::size_t whole = LastLineEnd(data_, sent); whole != 0) {
      wholeLength.store(static_cast<std::int64_t>(written_ + whole));
    } else if (sent != 0 && wholeLength.load() < 0) {
      wholeLength.store(0);  // written to, no line whole yet
    }
    LeaveGate();
    held.reset();  // a SIGXFSZ raised meanwhile is taken here
  }
  if (!ok) return false;
  written_ += count;
  return true;
}

void TextWriter::Close() {
  linkName_.clear();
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

void TextWriter::CutToWholeLines() {
  if (cutSlot_ >= 0) ::CutToWholeLines(cutFiles[cutSlot_]);
}

void CutFilesToWholeLines() {
  CloseGate();
  for (const CutFile& file : cutFiles) CutToWholeLines(file);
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
  if (!saved.empty()) SysUnlink(saved.c_str());
}

namespace {

// A name beside name's own, in its folder, hidden: ".plot.svg." and six
// characters.
std::string TemporaryBeside(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, base) + "." + name.substr(base) + "." + UniqueSuffix();
}

// The bytes into fd; 0 or the errno of the failure.
int WriteAllTo(int fd, std::string_view bytes) {
  // A size limit is a failed write here, not the end of the program: the
  // signal it raises is held back and taken away again.
  int failure = 0;
  {
    SizeLimitSignalHeld held;
    errno = 0;
    const std::size_t sent = SysWriteAll(fd, bytes.data(), bytes.size());
    if (sent != bytes.size()) failure = errno != 0 ? errno : ENOSPC;
    held.Drop();
  }
  if (!SysClose(fd) && failure == 0) failure = errno;
  return failure;
}

}  // namespace

const char* FileKindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string WriteFileWhole(const std::string& name, std::string_view bytes) {
  struct stat found {};
  if (SysLstat(name, found) == 0 && !S_ISREG(found.st_mode) && !S_ISLNK(found.st_mode)) {
    return std::string(FileKindName(found.st_mode)) + ", not a regular file";
  }
  constexpr int kTries = 100;
  std::string temporary;
  int fd = -1;
  for (int k = 0; k < kTries && fd < 0; ++k) {
    temporary = TemporaryBeside(name);
    fd = SysOpen(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::strerror(errno);
  }
  if (fd < 0) return std::strerror(EEXIST);
  int failure = WriteAllTo(fd, bytes);
  // rename puts the file in the place of a link at name, never behind it.
  if (failure == 0 && SysRename(temporary.c_str(), name.c_str()) != 0) failure = errno;
  if (failure == 0) return "";
  SysUnlink(temporary.c_str());
  return std::strerror(failure);
}
