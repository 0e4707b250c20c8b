// The keyboard: bytes read ahead, decoded into key codes one per call, the
// STOP key among them, and the line read.
#include <cerrno>
#include <cstring>

#include "console/console.h"
#include "console/console_state.h"
#include "syscalls/syscalls.h"
#include "textfiles/textfiles.h"

namespace {

constexpr std::uint8_t kStopByte = 3;  // Ctrl-C
constexpr std::uint8_t kLineFeed = 10;
// The line read keeps at most this many characters, as the machine's own
// line input does; further ones are neither kept nor shown.
constexpr int kLineCapacity = 127;

enum class Fill { Got, Timeout, Woken, Ended };

// Unread bytes to the front. Behind dropped bytes nothing is kept until what
// came before them has been decoded.
void MakeRoom(ConsoleState& console) {
  if (console.inputPos == 0 || console.inputGap) return;
  std::memmove(console.input, console.input + console.inputPos, console.inputEnd - console.inputPos);
  console.inputEnd -= console.inputPos;
  console.inputPos = 0;
}

// A Ctrl-C among bytes as they arrive, kept or dropped, is the STOP key.
void StopIfAmong(const ConsoleState& console, const std::uint8_t* bytes, std::size_t count) {
  if (console.inIsTerminal && std::memchr(bytes, kStopByte, count) != nullptr) EndOnStopKey();
}

// Reads what has arrived, waiting up to timeoutMs (-1: for ever). A STOP
// raised meanwhile ends the program; another signal's wake is Woken. When
// the buffer is full the bytes read are dropped (and looked at for Ctrl-C).
Fill FillInput(ConsoleState& console, int timeoutMs) {
  MakeRoom(console);
  pollfd fds[2] = {{console.inFd, POLLIN, 0}, {StopWakeFd(), POLLIN, 0}};
  const int ready = PollTerminal(fds, 2, timeoutMs);
  CheckStopOnly();
  if (ready < 0) return Fill::Ended;
  if (ready == 0) return Fill::Timeout;
  if (fds[0].revents == 0) return fds[1].revents != 0 ? Fill::Woken : Fill::Timeout;
  const std::size_t room = console.inputGap ? 0 : kInputBufferSize - console.inputEnd;
  static std::uint8_t overflow[4096];  // not on the stack: the stack may be small
  std::uint8_t* into = room > 0 ? console.input + console.inputEnd : overflow;
  const ssize_t got = ReadTerminal(console.inFd, into, room > 0 ? room : sizeof overflow);
  CheckStopOnly();
  if (got > 0) {
    if (room > 0) {
      console.inputEnd += static_cast<std::size_t>(got);
    } else {
      StopIfAmong(console, overflow, static_cast<std::size_t>(got));
      console.inputGap = true;
    }
    return Fill::Got;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::Timeout;
  return Fill::Ended;  // end of input, or a keyboard that cannot be read (EIO: hung up)
}

// While the terminal is too small for the window the program waits here,
// the size notice shown: typed keys are dropped, the STOP key still ends
// the program, and the window comes back when the terminal has grown.
void WaitWhileTooSmall(ConsoleState& console, const void* place) {
  FlushOutput(place);
  pollfd fds[2] = {{console.inFd, POLLIN, 0}, {StopWakeFd(), POLLIN, 0}};
  PollTerminal(fds, 2, -1);
  CheckStopOnly();
  if (fds[0].revents != 0) DropTypedKeys();
  if (fds[1].revents != 0) {
    DrainWake();
    CheckStop();
  }
  FlushOutput(place);
}

bool Deliver(ConsoleState& console, DecodedKeys keys) {
  for (int i = 0; i < keys.count; ++i) console.keys[i] = keys.codes[i];
  console.keyPos = 0;
  console.keyCount = keys.count;
  return keys.count > 0;
}

// Decodes bytes until a key comes out. After the end of the input a held
// Escape is still delivered; a key wait beyond that ends the program as
// the STOP key does.
void DecodeNextKeys(ConsoleState& console, const void* place) {
  for (;;) {
    if (WindowHidden() && !console.inputEnded) {
      WaitWhileTooSmall(console, place);
      continue;
    }
    if (console.inputPos < console.inputEnd) {
      const std::uint8_t byte = console.input[console.inputPos++];
      if (byte == kStopByte && console.inIsTerminal) EndOnStopKey();
      if (Deliver(console, DecodeKeyByte(console.decoder, byte))) return;
      continue;
    }
    if (console.inputGap) {  // keys were dropped here: what was held is cut off
      console.inputGap = false;
      console.inputPos = console.inputEnd = 0;
      if (Deliver(console, DecodeKeyTimeout(console.decoder))) return;
      continue;
    }
    if (console.inputEnded) {
      if (Deliver(console, DecodeKeyEnd(console.decoder))) return;
      EndOnStopKey();
    }
    const bool escapePending = console.inIsTerminal && DecoderHoldsBytes(console.decoder);
    switch (FillInput(console, escapePending ? kEscapeTimeoutMs : -1)) {
      case Fill::Got:
        break;
      case Fill::Timeout:
        if (escapePending && Deliver(console, DecodeKeyTimeout(console.decoder))) return;
        break;
      case Fill::Woken:
        DrainWake();
        CheckStop();  // a suspension, continuation or new size: the window drawn again
        FlushOutput(place);
        break;
      case Fill::Ended:
        console.inputEnded = true;
        break;
    }
  }
}

std::uint8_t TakeKey(const void* place) {
  CheckStop();
  ConsoleState& console = Console();
  if (console.keyPos < console.keyCount) return console.keys[console.keyPos++];
  FlushOutput(place);
  DecodeNextKeys(console, place);
  return console.keys[console.keyPos++];
}

bool Printable(std::uint8_t key) { return (key >= 32 && key < 127) || key >= 128; }

}  // namespace

ssize_t ReadTerminal(int fd, void* buffer, std::size_t size) {
  return RetryOnEintr([&] { return TerminalCallsInUse().read(fd, buffer, size); }, StopRequested);
}

int PollTerminal(pollfd* fds, nfds_t count, int timeoutMs) {
  return RetryOnEintr([&] { return TerminalCallsInUse().poll(fds, count, timeoutMs); }, StopRequested);
}

void PollKeyboardForStop() {
  ConsoleState& console = Console();
  if (!console.rawMode || console.inputEnded) return;
  // A few reads at most: someone typing without pause cannot hold the
  // program here.
  for (int reads = 0; reads < 16; ++reads) {
    MakeRoom(console);
    const std::size_t before = console.inputEnd;
    const Fill fill = FillInput(console, 0);
    if (fill == Fill::Ended) console.inputEnded = true;
    StopIfAmong(console, console.input + before, console.inputEnd - before);
    if (fill != Fill::Got) return;
  }
}

void DropTypedKeys() {
  ConsoleState& console = Console();
  std::uint8_t bytes[256];
  const ssize_t got = ReadTerminal(console.inFd, bytes, sizeof bytes);
  CheckStopOnly();
  if (got > 0) {
    StopIfAmong(console, bytes, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    console.inputEnded = true;
  }
}

std::uint8_t NextKey() { return TakeKey(__builtin_return_address(0)); }

void ReadLineInput() {
  const void* place = __builtin_return_address(0);
  CheckStop();
  if (const int pending = PendingIoError(); pending != 0) RuntimeErrorStopAt(pending, place);
  ConsoleState& console = Console();
  const bool echo = console.inIsTerminal;
  int typed = 0;
  for (;;) {
    const std::uint8_t key = TakeKey(place);
    if (key == kKeyReturn || (key == kLineFeed && !console.inIsTerminal)) return;
    if (key == kExtendedPrefix) {
      TakeKey(place);  // an extended key: no character, nothing to show
    } else if ((key == kKeyBackspace || key == kKeyRubout) && typed > 0) {
      --typed;
      if (echo) RubOut(place);
    } else if (Printable(key) && typed < kLineCapacity) {
      ++typed;
      const char ch = static_cast<char>(key);
      if (echo) ShowText(std::string_view(&ch, 1), place);
    }
  }
}
