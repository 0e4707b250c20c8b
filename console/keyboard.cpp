// The keyboard: bytes read ahead, decoded into key codes one per call, the
// STOP key among them, and the line read.
#include <cerrno>

#include "console/console.h"
#include "console/console_state.h"
#include "console/system_calls.h"
#include "numtext/numtext.h"

namespace {

constexpr std::uint8_t kStopByte = 3;  // Ctrl-C
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kRubout = 127;
// The line read keeps at most this many characters, as the machine's own
// line input does; further ones are neither kept nor shown.
constexpr int kLineCapacity = 127;

enum class Fill { Got, Timeout, Ended };

void MakeRoom(ConsoleState& console) {
  if (console.inputPos == console.inputEnd) console.inputPos = console.inputEnd = 0;
}

// Reads what has arrived, waiting up to timeoutMs (-1: for ever). A STOP
// raised meanwhile ends the program.
Fill FillInput(ConsoleState& console, int timeoutMs) {
  MakeRoom(console);
  const std::size_t room = kInputBufferSize - console.inputEnd;
  if (room == 0) return Fill::Got;
  pollfd fds[2] = {{console.inFd, POLLIN, 0}, {StopWakeFd(), POLLIN, 0}};
  const nfds_t count = StopWakeFd() >= 0 ? 2 : 1;
  const int ready = RetryingPoll(fds, count, timeoutMs, true);
  CheckStop();
  if (ready < 0) return Fill::Ended;
  if (ready == 0 || fds[0].revents == 0) return Fill::Timeout;
  const ssize_t got = RetryingRead(console.inFd, console.input + console.inputEnd, room, true);
  CheckStop();
  if (got > 0) {
    console.inputEnd += static_cast<std::size_t>(got);
    return Fill::Got;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::Timeout;
  return Fill::Ended;  // end of input, or a keyboard that cannot be read (EIO: hung up)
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
void DecodeNextKeys(ConsoleState& console) {
  for (;;) {
    if (console.inputPos < console.inputEnd) {
      const std::uint8_t byte = console.input[console.inputPos++];
      if (byte == kStopByte && console.inIsTerminal) StopProgram();
      if (Deliver(console, DecodeKeyByte(console.decoder, byte))) return;
      continue;
    }
    if (console.inputEnded) {
      if (Deliver(console, DecodeKeyEnd(console.decoder))) return;
      StopProgram();
    }
    const bool escapePending = console.inIsTerminal && DecoderHoldsBytes(console.decoder);
    switch (FillInput(console, escapePending ? kEscapeTimeoutMs : -1)) {
      case Fill::Got:
        break;
      case Fill::Timeout:
        if (escapePending && Deliver(console, DecodeKeyTimeout(console.decoder))) return;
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
  DecodeNextKeys(console);
  return console.keys[console.keyPos++];
}

bool Printable(std::uint8_t key) { return (key >= 32 && key < 127) || key >= 128; }

}  // namespace

void PollKeyboardForStop() {
  ConsoleState& console = Console();
  if (!console.rawMode || console.inputEnded) return;
  MakeRoom(console);
  const std::size_t before = console.inputEnd;
  if (FillInput(console, 0) == Fill::Ended) console.inputEnded = true;
  for (std::size_t i = before; i < console.inputEnd; ++i) {
    if (console.input[i] == kStopByte) StopProgram();
  }
}

std::uint8_t NextKey() { return TakeKey(__builtin_return_address(0)); }

void ReadLineInput() {
  const void* place = __builtin_return_address(0);
  CheckStop();
  if (const int pending = PendingIoError(); pending != 0) StopAt(pending, place);
  ConsoleState& console = Console();
  const bool echo = console.inIsTerminal;
  int typed = 0;
  for (;;) {
    const std::uint8_t key = TakeKey(place);
    if (key == kReturn || (key == kLineFeed && !console.inIsTerminal)) return;
    if (key == 0) {
      TakeKey(place);  // an extended key: no character, nothing to show
    } else if ((key == kBackspace || key == kRubout) && typed > 0) {
      --typed;
      if (echo) Emit("\b \b", place);
    } else if (Printable(key) && typed < kLineCapacity) {
      ++typed;
      const char ch = static_cast<char>(key);
      if (echo) ShowText(std::string_view(&ch, 1), place);
    }
  }
}
