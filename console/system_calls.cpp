/*
 * Routes terminal calls through a replaceable table of function pointers, filled with the real
 * calls on first use, and wraps read and poll in loops that retry after a signal.
 */
#include "console/system_calls.h"

#include <unistd.h>

#include <cerrno>

#include "console/console_state.h"

namespace {

ssize_t ActualRead(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t ActualWrite(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}

}  // namespace

SystemCalls ActualSystemCalls() {
  return {ActualRead, ActualWrite, ::poll, ::tcgetattr, ::tcsetattr};
}

SystemCalls& ConsoleSystemCalls() {
  static SystemCalls calls = ActualSystemCalls();
  return calls;
}

ssize_t RetryingRead(int fd, void* buffer, std::size_t size, bool stopAtSignal) {
  for (;;) {
    const ssize_t got = ConsoleSystemCalls().read(fd, buffer, size);
    // errno means something only after a failure, so the result is tested first; 0, the end of
    // input, is returned at once.
    if (got >= 0 || errno != EINTR) return got;
    if (stopAtSignal && StopRequested()) return -1;
  }
}

int RetryingPoll(pollfd* fds, nfds_t count, int timeoutMs, bool stopAtSignal) {
  for (;;) {
    const int ready = ConsoleSystemCalls().poll(fds, count, timeoutMs);
    if (ready >= 0 || errno != EINTR) return ready;
    if (stopAtSignal && StopRequested()) return -1;
  }
}
