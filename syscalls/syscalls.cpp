/*
 * Makes the operating system's calls through three replaceable tables of function pointers, and
 * wraps the file calls in retries. A Sys function looks its entry up in fileCalls at each attempt,
 * so a replaced entry takes effect with the next one. Names given as std::string pass NamesNoFile
 * before they reach the table. The terminal and segment tables are only handed out here, with no
 * retry around their entries.
 */
#include "syscalls/syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The system's open and fcntl are variadic, so their addresses do not fit the table's
// three-argument pointers; OpenFile and ControlFile give them that fixed form.
int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int ControlFile(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int StatFile(const char* path, struct stat* status) { return ::stat(path, status); }
int StatLink(const char* path, struct stat* status) { return ::lstat(path, status); }

ssize_t ReadFile(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t WriteFile(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset) { return ::pread(fd, buffer, count, offset); }

// Filled in by position, so the order must be that of the members of FileCalls. StatFile and
// StatLink have the same type: swapped, they would still compile.
constexpr FileCalls kSystemFileCalls = {OpenFile,    ReadFile, WriteFile, ::close,  ::fstat,  ControlFile, ::ftruncate,
                                        ::flock,     ::rename, ::unlink,  ::access, StatFile, StatLink};
constinit FileCalls fileCalls = kSystemFileCalls;

constexpr TerminalCalls kSystemTerminalCalls = {ReadFile, WriteFile, ::poll, ::tcgetattr, ::tcsetattr};
constinit TerminalCalls terminalCalls = kSystemTerminalCalls;

// posix_fallocate gives EINTR back as a positive result, which RetryOnEintr would take for
// success.
constexpr SegmentCalls kSystemSegmentCalls = {::shm_open, ::shm_unlink, ::fstat,  ::ftruncate, ::posix_fallocate,
                                              ::mmap,     ::munmap,     ReadAt, ::close};
constinit SegmentCalls segmentCalls = kSystemSegmentCalls;

// A name holding byte 0 would be cut there by the system and name some other
// file: it names none (ENOENT).
bool NamesNoFile(const std::string& name) {
  if (name.find('\0') == std::string::npos) return false;
  errno = ENOENT;
  return true;
}

}  // namespace

TerminalCalls& TerminalCallsInUse() { return terminalCalls; }
TerminalCalls SystemTerminalCalls() { return kSystemTerminalCalls; }

SegmentCalls& SegmentCallsInUse() { return segmentCalls; }
SegmentCalls SystemSegmentCalls() { return kSystemSegmentCalls; }

FileCalls& FileCallsInUse() { return fileCalls; }
FileCalls SystemFileCalls() { return kSystemFileCalls; }

int SysOpen(const char* path, int flags, mode_t mode) {
  return RetryOnEintr([&] { return fileCalls.open(path, flags, mode); });
}

int SysOpen(const std::string& name, int flags, mode_t mode) {
  if (NamesNoFile(name)) return -1;
  return SysOpen(name.c_str(), flags, mode);
}

ssize_t SysRead(int fd, void* buffer, std::size_t count) {
  return RetryOnEintr([&] { return fileCalls.read(fd, buffer, count); });
}

std::size_t SysWriteAll(int fd, const void* buffer, std::size_t count) {
  const char* const start = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // A signal that arrives after some bytes went out gives a short count, not EINTR. The loop
    // then goes on from there: 3 of 26 written leaves 23 to write from start + 3.
    const ssize_t written = RetryOnEintr([&] { return fileCalls.write(fd, start + done, count - done); });
    // A result of 0 must end the loop too, or it would spin without progress; errno then keeps its
    // earlier value.
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  return done;
}

// A second close could hit a descriptor opened meanwhile under the same number.
bool SysClose(int fd) { return fileCalls.close(fd) == 0 || errno == EINTR; }

int SysFstat(int fd, struct stat& status) {
  return RetryOnEintr([&] { return fileCalls.fstat(fd, &status); });
}

int SysStat(const std::string& name, struct stat& status) {
  if (NamesNoFile(name)) return -1;
  return RetryOnEintr([&] { return fileCalls.stat(name.c_str(), &status); });
}

int SysLstat(const std::string& name, struct stat& status) {
  if (NamesNoFile(name)) return -1;
  return RetryOnEintr([&] { return fileCalls.lstat(name.c_str(), &status); });
}

int SysClearNonBlocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so they are read first and the others, such as
  // O_APPEND, are handed back unchanged.
  const int flags = RetryOnEintr([&] { return fileCalls.fcntl(fd, F_GETFL, 0); });
  if (flags < 0) return -1;
  return RetryOnEintr([&] { return fileCalls.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); });
}

int SysTruncate(int fd, off_t length) {
  return RetryOnEintr([&] { return fileCalls.ftruncate(fd, length); });
}

int SysLockExclusive(int fd) {
  return RetryOnEintr([&] { return fileCalls.flock(fd, LOCK_EX | LOCK_NB); });
}

int SysRename(const char* from, const char* to) {
  return RetryOnEintr([&] { return fileCalls.rename(from, to); });
}

int SysUnlink(const char* path) {
  return RetryOnEintr([&] { return fileCalls.unlink(path); });
}

int SysAccess(const char* path, int mode) {
  return RetryOnEintr([&] { return fileCalls.access(path, mode); });
}
