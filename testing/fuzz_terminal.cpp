// The terminal in memory behind the terminal's system-call seam.
#include <poll.h>

#include <algorithm>
#include <iterator>

#include "console/attach.h"
#include "console/console.h"
#include "console/console_state.h"
#include "syscalls/syscalls.h"
#include "testing/fuzz.h"

// Stands in for a terminal at both ends: Read hands the console prepared keys, and Write feeds
// what it prints into a screen of character cells. UseFuzzTerminal starts a fresh gTerminal,
// replaces the read, write and poll calls and attaches the console to two invented descriptor
// numbers. Feed takes the output byte by byte, holding back an unfinished escape sequence or
// two-byte character in held, even from one Write to the next, and passes finished pieces to Draw,
// Control or Sequence.
FuzzTerminal gTerminal;

void FuzzScreen::Draw(char ch) {
  // Filling the last column leaves column one past it, which is still allowed; it is the next
  // character that is dropped and sets the flag.
  if (column > kScreenColumns) {
    beyondRightEdge = true;
    return;
  }
  cells[row][column] = ch;
  // Rows count from 1, so 0 means nothing is drawn yet; without this start the minimum would stay
  // 0.
  if (firstRow == 0) {
    firstRow = lastRow = row;
    firstColumn = lastColumn = column;
  }
  firstRow = std::min(firstRow, row);
  lastRow = std::max(lastRow, row);
  firstColumn = std::min(firstColumn, column);
  lastColumn = std::max(lastColumn, column);
  ++column;
}

void FuzzScreen::Control(unsigned char byte) {
  switch (byte) {
    case 8: column = std::max(1, column - 1); break;
    // Tab stops are 1, 9, 17 and so on: from column 10, 9 / 8 * 8 + 9 gives 17.
    case 9: column = std::min(kScreenColumns, (column - 1) / 8 * 8 + 9); break;
    case 10: row = std::min(kScreenRows, row + 1); break;
    case 13: column = 1; break;
    default: break;  // BEL
  }
}

void FuzzScreen::Sequence() {
  const char final = held[heldLength - 1];
  // Numbers left out stay 0 and are clamped to 1, so a bare H goes to the top left corner, while
  // 5;12H goes to row 5, column 12.
  int numbers[2] = {0, 0};
  int count = 0;
  for (int k = 2; k < heldLength - 1; ++k) {
    if (held[k] == ';' && count < 1) {
      ++count;
    } else if (held[k] >= '0' && held[k] <= '9') {
      numbers[count] = numbers[count] * 10 + (held[k] - '0');
    }
  }
  if (final == 'H') {
    row = std::clamp(numbers[0], 1, kScreenRows);
    column = std::clamp(numbers[1], 1, kScreenColumns);
  } else if (final == 'J') {
    for (auto& line : cells) std::fill(std::begin(line), std::end(line), ' ');
  }
}

void FuzzScreen::Feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (heldLength > 0) {
      held[heldLength++] = ch;
      const bool csi = held[0] == '\x1b';
      FUZZ_CHECK(heldLength < static_cast<int>(sizeof held));
      // '[' is itself in the range of final bytes, so the second byte must be dealt with before
      // the test for the end of the sequence.
      if (csi && heldLength == 2) {
        FUZZ_CHECK(ch == '[');  // the console sends CSI sequences only
      } else if (csi && byte >= 0x40 && byte <= 0x7E) {
        Sequence();
        heldLength = 0;
      } else if (!csi) {
        FUZZ_CHECK(byte >= 0x80 && byte <= 0xBF);  // a two-byte UTF-8 character
        Draw(static_cast<char>(0x80));               // one cell, whatever it shows
        heldLength = 0;
      }
    } else if (byte == 0x1b || byte == 0xC2 || byte == 0xC3) {
      held[heldLength++] = ch;
    } else if (byte >= 32 && byte < 127) {
      Draw(ch);
    } else {
      FUZZ_CHECK(byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13);
      Control(byte);
    }
  }
}

namespace {

constexpr int kKeyFd = 2000;
constexpr int kScreenFd = 2001;

ssize_t Read(int fd, void* buffer, std::size_t size) {
  FUZZ_CHECK(fd == kKeyFd && size > 0);
  FuzzTerminal& t = gTerminal;
  // Runs before the key is chosen, so a change it makes to the keys counts for this very read.
  if (t.atKeyWait) t.atKeyWait();
  char key = '\r';
  if (t.next < t.keys.size()) {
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

int Poll(pollfd* fds, nfds_t count, int) {
  for (nfds_t k = 0; k < count; ++k) fds[k].revents = fds[k].fd == kKeyFd ? POLLIN : 0;
  return 1;
}

}  // namespace

void UseFuzzTerminal(std::string_view keys, int returnsAllowed) {
  gTerminal = FuzzTerminal{};
  gTerminal.keys = keys;
  gTerminal.returnsAllowed = returnsAllowed;
  TerminalCalls& calls = TerminalCallsInUse();
  calls = SystemTerminalCalls();
  calls.read = Read;
  calls.write = Write;
  calls.poll = Poll;
  // Comes last, so that calls made while attaching already reach the functions above.
  ConsoleAttach(kKeyFd, kScreenFd);
}

void FlushFuzzTerminal() { FlushOutput(nullptr); }
