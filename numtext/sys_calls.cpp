// System calls of the text files, with EINTR retried in one place.
#include "numtext/sys_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// open and fcntl are variadic in the C library, so their addresses do not fit the table's fixed
// signatures; these wrappers do.
int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int ControlFile(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int StatFile(const char* path, struct stat* status) { return ::stat(path, status); }

// The call must report failure by a negative result with errno set. errno is looked at only then,
// because a successful call may leave an old EINTR in it.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace

SysCalls SystemCalls() { return {OpenFile, ::read, ::write, ::close, ::fstat, ControlFile, ::ftruncate, ::flock}; }

// The wrappers read the table again at each attempt, so a replaced entry takes effect at once,
// even between two retries.
SysCalls gSysCalls = SystemCalls();

SysNameCalls SystemNameCalls() { return {::rename, ::unlink, ::access, StatFile}; }

SysNameCalls gSysNameCalls = SystemNameCalls();

int SysOpen(const char* path, int flags, mode_t mode) {
  return RetryInterrupted([&] { return gSysCalls.open(path, flags, mode); });
}

int SysOpen(const std::string& name, int flags, mode_t mode) {
  if (name.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  return SysOpen(name.c_str(), flags, mode);
}

ssize_t SysRead(int fd, void* buffer, std::size_t count) {
  return RetryInterrupted([&] { return gSysCalls.read(fd, buffer, count); });
}

bool SysWriteAll(int fd, const void* buffer, std::size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    // The lambda sees the current p and count: if the first of 10 bytes' writes takes 4, the next
    // call gets p + 4 and 6.
    const ssize_t written = RetryInterrupted([&] { return gSysCalls.write(fd, p, count); });
    // Zero has to end the loop as well, or a call that makes no progress would repeat forever.
    // Bytes written before a failure stay in the file.
    if (written <= 0) return false;
    p += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// Kept out of RetryInterrupted, since the number may already belong to a newly opened file, which
// a second close would close.
bool SysClose(int fd) { return gSysCalls.close(fd) == 0 || errno == EINTR; }

bool SysIsDirectory(int fd) {
  struct stat status;
  // A failed fstat also gives false, so false alone does not prove that fd is something other than
  // a directory.
  return SysFstat(fd, status) == 0 && S_ISDIR(status.st_mode);
}

int SysFstat(int fd, struct stat& status) {
  return RetryInterrupted([&] { return gSysCalls.fstat(fd, &status); });
}

int SysStat(const std::string& name, struct stat& status) {
  if (name.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  return RetryInterrupted([&] { return gSysNameCalls.stat(name.c_str(), &status); });
}

int SysClearNonBlocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is taken out.
  const int flags = RetryInterrupted([&] { return gSysCalls.fcntl(fd, F_GETFL, 0); });
  if (flags < 0) return -1;
  return RetryInterrupted([&] { return gSysCalls.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); });
}

int SysTruncate(int fd, off_t length) {
  return RetryInterrupted([&] { return gSysCalls.ftruncate(fd, length); });
}

int SysLockExclusive(int fd) {
  // The lock belongs to the open file, not to the process: a second open of the same file in this
  // program is refused too.
  return RetryInterrupted([&] { return gSysCalls.flock(fd, LOCK_EX | LOCK_NB); });
}

int SysRename(const char* from, const char* to) {
  return RetryInterrupted([&] { return gSysNameCalls.rename(from, to); });
}

int SysUnlink(const char* path) {
  return RetryInterrupted([&] { return gSysNameCalls.unlink(path); });
}

int SysAccess(const char* path, int mode) {
  return RetryInterrupted([&] { return gSysNameCalls.access(path, mode); });
}
