// The program's ways to the operating system: one table of function
// pointers for each thing it talks to (files, the terminal, the host's
// shared segment), all of one shape:
//   struct XCalls { ... };   the calls, one entry each
//   XCalls& XCallsInUse();   the table every caller goes through
//   XCalls SystemXCalls();   the system's own calls, to put the table back
// The tables exist so that tests can replace single entries with calls that
// are interrupted (EINTR), write short, or fail, and watch the program cope.
// The tables start out as the system's own before any code runs (constant
// initialisation), so a signal handler may use them at any moment.
// Interrupted calls are retried by RetryOnEintr (syscalls/retry.h).
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string>

#include "syscalls/retry.h"

// Files: the text files' opens, reads and writes, and the calls on names by
// which a file is replaced whole.
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*fcntl)(int fd, int command, int argument);
  int (*ftruncate)(int fd, off_t length);
  int (*flock)(int fd, int operation);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*access)(const char* path, int mode);
  int (*stat)(const char* path, struct stat* status);   // following links
  int (*lstat)(const char* path, struct stat* status);  // a link itself
};
FileCalls& FileCallsInUse();
FileCalls SystemFileCalls();

// The file calls as the text files make them, each through FileCallsInUse()
// with EINTR retried. Unless said otherwise each returns 0, or -1 with errno
// set.
// Returns the descriptor, or -1 with errno set.
int SysOpen(const char* path, int flags, mode_t mode);
// The same for a name that may hold any bytes: one holding byte 0 would be
// cut there by the system and open some other file, so it names no file
// (-1, ENOENT).
int SysOpen(const std::string& name, int flags, mode_t mode);
// Returns the bytes read (0 at the end of the file), or -1 with errno set.
ssize_t SysRead(int fd, void* buffer, std::size_t count);
// Writes all count bytes, going on after short writes; returns how many were
// written, less than count when a write failed (errno set) or wrote nothing.
std::size_t SysWriteAll(int fd, const void* buffer, std::size_t count);
// Closes fd, never retried (the descriptor is released even when close is
// interrupted, which therefore counts as success); false on failure.
bool SysClose(int fd);
int SysFstat(int fd, struct stat& status);
int SysStat(const std::string& name, struct stat& status);   // a name holding byte 0: ENOENT
int SysLstat(const std::string& name, struct stat& status);  // the same, a link not followed
// Clears O_NONBLOCK, which an open sets so that it never waits.
int SysClearNonBlocking(int fd);
// Async-signal-safe.
int SysTruncate(int fd, off_t length);
// An exclusive lock without waiting: -1 with EWOULDBLOCK when another open
// file holds one.
int SysLockExclusive(int fd);
int SysRename(const char* from, const char* to);
int SysUnlink(const char* path);
int SysAccess(const char* path, int mode);

// The terminal behind the console: keys read, the screen written, and its
// modes. The console retries EINTR itself, as a SIGINT must end its waits.
struct TerminalCalls {
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
  int (*tcgetattr)(int fd, termios* settings);
  int (*tcsetattr)(int fd, int when, const termios* settings);
};
TerminalCalls& TerminalCallsInUse();
TerminalCalls SystemTerminalCalls();

// The host's shared memory segment: a POSIX shared memory object, sized,
// mapped and read.
struct SegmentCalls {
  int (*shmOpen)(const char* name, int flags, mode_t mode);
  int (*shmUnlink)(const char* name);
  int (*fstat)(int fd, struct stat* status);
  int (*ftruncate)(int fd, off_t length);
  // posix_fallocate's convention: 0, or the error number (errno untouched).
  int (*fallocate)(int fd, off_t offset, off_t length);
  void* (*mmap)(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, std::size_t length);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  int (*close)(int fd);
};
SegmentCalls& SegmentCallsInUse();
SegmentCalls SystemSegmentCalls();
