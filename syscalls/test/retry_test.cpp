// RetryOnEintr: what comes back after interruptions, with and without a stop.
#include "syscalls/retry.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A call that fails as listed, one failure per call (0: it succeeds with 7).
struct Scripted {
  std::vector<int> errors;
  std::size_t calls = 0;
  int operator()() {
    const int error = calls < errors.size() ? errors[calls] : 0;
    ++calls;
    if (error == 0) return 7;
    errno = error;
    return -1;
  }
};

TEST(RetryOnEintr, RetriesOnlyInterruptionsAndStopsWhenAsked) {
  const struct {
    const char* what;
    std::vector<int> errors;
    bool stop;
    int result;
    int error;  // errno after a failure
    std::size_t calls;
  } cases[] = {
      {"at once", {}, false, 7, 0, 1},
      {"after interruptions", {EINTR, EINTR, EINTR}, false, 7, 0, 4},
      {"another failure is not retried", {EINTR, EIO, EINTR}, false, -1, EIO, 2},
      {"a stop ends the wait at the first interruption", {EINTR, EINTR}, true, -1, EINTR, 1},
      {"a stop is not asked without an interruption", {EAGAIN}, true, -1, EAGAIN, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scripted call{c.errors};
    int asked = 0;
    errno = 0;
    const int result =
        c.stop ? RetryOnEintr(std::ref(call), [&] { return ++asked > 0; }) : RetryOnEintr(std::ref(call));
    const int error = result < 0 ? errno : 0;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(call.calls, c.calls);
    EXPECT_EQ(asked, c.stop && !c.errors.empty() && c.errors[0] == EINTR ? 1 : 0);
  }
}

}  // namespace
