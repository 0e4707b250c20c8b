// The one way a system call interrupted by a signal is made again. The
// program takes signals at any moment (a key's SIGINT, a job stop, a new
// terminal size, a host's SIGTERM), and a call that fails with EINTR has
// done nothing: it is retried here and in no other place.
#pragma once

#include <cerrno>

// Never gives up: the stop test of a call that must not fail for a signal.
struct NeverStop {
  bool operator()() const { return false; }
};

// Makes call() until it returns something other than a negative result with
// errno EINTR, and returns that. After each interruption stop() is asked
// first: when it is true the interrupted result itself is returned (-1,
// errno EINTR), so that a SIGINT can end a wait. Async-signal-safe when
// call and stop are.
template <typename Call, typename Stop = NeverStop>
auto RetryOnEintr(Call call, Stop stop = {}) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR || stop()) return result;
  }
}
