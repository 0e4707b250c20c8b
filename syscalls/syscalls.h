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

#include "syscalls/retry.h"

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
