// The console's only way to the operating system's terminal calls, so that
// tests can put in EINTR, short writes and failures. EINTR is retried in
// RetryingRead and RetryingPoll, and in the screen's writes (FlushOutput,
// WriteAtEnd), except that a STOP key raised meanwhile is acted upon.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

struct SystemCalls {
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
  int (*tcgetattr)(int fd, termios* settings);
  int (*tcsetattr)(int fd, int when, const termios* settings);
};

// The calls in use; tests replace entries and put back ActualSystemCalls().
SystemCalls& ConsoleSystemCalls();
SystemCalls ActualSystemCalls();

// One read: retries EINTR unless stopAtSignal and a SIGINT arrived (then -1
// with errno EINTR). Returns what read returned.
ssize_t RetryingRead(int fd, void* buffer, std::size_t size, bool stopAtSignal);
// poll with EINTR retried likewise; the timeout restarts after a retry.
int RetryingPoll(pollfd* fds, nfds_t count, int timeoutMs, bool stopAtSignal);
