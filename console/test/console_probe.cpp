// Drives the console from its command line, one command after another, so
// that tests can start it on a pseudo-terminal or on pipes and watch it:
//   mode N         SetScreenMode (0x.. hex) modes        writes "mode=XXXX previous=XXXX"
//   clear          ClearWindow              at C R       PlaceCursor
//   text WORDS     WriteText                high         WriteText of bytes A0h..FFh
//   colour N       SetTextColour            reverse 0|1  SetReverse
//   blink 0|1      SetBlink                 cursor N     SetCursorShape
//   keys N         N keys, each written as its decimal code and a blank
//   line           ReadLineInput, then writes "<line>"
//   pending N      SetIoError(N)            stop N       RuntimeErrorStop(N)
//   signal NAME    raises SEGV, TERM or ABRT           spin         writes for ever
//   overflow       uses up a stack limited to 64 KiB (SIGSEGV)
//   ready          writes "ready"
//   atend PATH     AtEveryEnd of two functions that append "first" and then
//                  "second" (each with a line end) to the file PATH
//   exit N         ends the program with N
// Every command's text goes through the console; the probe starts it first.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "textfiles/textfiles.h"

namespace {

void WriteKeys(int count) {
  for (int i = 0; i < count; ++i) {
    const std::string code = std::to_string(NextKey()) + " ";
    WriteText(code);
  }
}

void WriteModes() {
  char text[40];
  std::snprintf(text, sizeof text, "mode=%04X previous=%04X", ScreenMode(), PreviousMode());
  WriteText(text);
}

void WriteHighBytes() {
  std::string bytes;
  for (int byte = 0xA0; byte <= 0xFF; ++byte) bytes += static_cast<char>(byte);
  WriteText(bytes);
}

void Spin() {
  for (long i = 0;; ++i) {
    PlaceCursor(1, 25);
    WriteText(std::to_string(i));
  }
}

volatile int deepest = -1;  // never reached: the recursion has no end the compiler could see

[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == deepest) return 0;
  return Recurse(depth + 1) + frame[0];
}

// The stack used up, as by a deep recursion: the kernel has no room left on
// it for a signal handler's frame.
int Overflow() {
  rlimit limit = {};
  getrlimit(RLIMIT_STACK, &limit);
  limit.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_STACK, &limit);
  return Recurse(0);
}

int RaiseNamed(std::string_view name) {
  if (name == "SEGV") return raise(SIGSEGV);
  if (name == "ABRT") return raise(SIGABRT);
  return raise(SIGTERM);
}

int endFile = -1;  // where the end functions write

void WriteAtEndFile(std::string_view text) {
  [[maybe_unused]] const ssize_t written = ::write(endFile, text.data(), text.size());
}

void AtEnds(const char* path) {
  endFile = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  AtEveryEnd([] { WriteAtEndFile("first\n"); });
  AtEveryEnd([] { WriteAtEndFile("second\n"); });
}

int Number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 0)); }

// Runs one command with its arguments (a missing one reads as "0"); returns
// how many arguments it took, or -1 for an unknown command.
int Run(std::string_view command, const char* first, const char* second) {
  if (command == "mode") SetScreenMode(static_cast<std::uint16_t>(Number(first)));
  else if (command == "at") PlaceCursor(Number(first), Number(second));
  else if (command == "text") WriteText(first);
  else if (command == "colour") SetTextColour(Number(first));
  else if (command == "reverse") SetReverse(Number(first) != 0);
  else if (command == "blink") SetBlink(Number(first) != 0);
  else if (command == "cursor") SetCursorShape(Number(first));
  else if (command == "keys") WriteKeys(Number(first));
  else if (command == "pending") SetIoError(Number(first));
  else if (command == "stop") RuntimeErrorStop(Number(first));
  else if (command == "signal") RaiseNamed(first);
  else if (command == "exit") std::exit(Number(first));
  else if (command == "modes") WriteModes();
  else if (command == "clear") ClearWindow();
  else if (command == "high") WriteHighBytes();
  else if (command == "spin") Spin();
  else if (command == "overflow") Overflow();
  else if (command == "ready") WriteText("ready");
  else if (command == "atend") AtEnds(first);
  else if (command == "line") {
    ReadLineInput();
    WriteText("<line>");
  } else return -1;
  if (command == "at") return 2;
  const bool bare = command == "modes" || command == "clear" || command == "high" || command == "spin" ||
                    command == "overflow" || command == "ready" || command == "line";
  return bare ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleStartup();
  for (int i = 1; i < argc; ++i) {
    const char* first = i + 1 < argc ? argv[i + 1] : "0";
    const char* second = i + 2 < argc ? argv[i + 2] : "0";
    const int taken = Run(argv[i], first, second);
    if (taken < 0) {
      std::fprintf(stderr, "console_probe: unknown command %s\n", argv[i]);
      return 2;
    }
    i += taken;
  }
  return 0;
}
