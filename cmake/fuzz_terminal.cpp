/*
 * Stands in for the console's terminal calls: reads take bytes from a key script, writes are
 * played onto the screen model. Both share gTerminal, which UseFuzzTerminal resets before it
 * installs the calls and attaches the console.
 */
#include "cmake/fuzz_terminal.h"

#include <poll.h>

#include "console/console.h"
#include "console/console_state.h"
#include "syscalls/syscalls.h"

FuzzTerminal gTerminal;

namespace {

constexpr int kKeyFd = 2000;
constexpr int kScreenFd = 2001;

ssize_t Read(int fd, void* buffer, std::size_t size) {
  FUZZ_CHECK(fd == kKeyFd && size > 0);
  FuzzTerminal& t = gTerminal;
  if (t.atKeyWait) t.atKeyWait();
  char key = '\r';
  if (t.next < t.keys.size()) {
    // With returnsAllowed 2, two reads past the script give Returns and the third aborts.
    key = t.keys[t.next++];
  } else {
    // Waiting for more keys than any sensible run needs: it does not end.
    FUZZ_CHECK(t.returnsGiven++ < t.returnsAllowed);
  }
  *static_cast<char*>(buffer) = key;
  return 1;
}

ssize_t Write(int fd, const void* buffer, std::size_t size) {
  FUZZ_CHECK(fd == kScreenFd);
  gTerminal.screen.Feed(std::string_view(static_cast<const char*>(buffer), size));
  return static_cast<ssize_t>(size);
}

// Ignores the timeout: a key is ready at once, even after the script's end.
int Poll(pollfd* fds, nfds_t count, int) {
  for (nfds_t k = 0; k < count; ++k) fds[k].revents = fds[k].fd == kKeyFd ? POLLIN : 0;
  return 1;
}

}  // namespace

void UseFuzzTerminal(std::string_view keys, int returnsAllowed) {
  // This clears atKeyWait too, so set it afterwards; keys is only viewed and must outlive the
  // reads.
  gTerminal = FuzzTerminal{};
  gTerminal.keys = keys;
  gTerminal.returnsAllowed = returnsAllowed;
  TerminalCalls& calls = TerminalCallsInUse();
  calls = SystemTerminalCalls();
  calls.read = Read;
  calls.write = Write;
  calls.poll = Poll;
  ConsoleAttach(kKeyFd, kScreenFd);
}

void FlushFuzzTerminal() { FlushOutput(nullptr); }
