// The console in this process, its system calls replaced: reads cut at any
// byte, EINTR, short writes and failures, and the ends of the program they
// lead to (run in a forked child as death tests).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "console/attach.h"
#include "console/console.h"
#include "console/console_state.h"
#include "console/escape_sequences.h"
#include "syscalls/syscalls.h"
#include "textfiles/textfiles.h"

// The linker gives this symbol the address where the program's image begins. The tests add or
// subtract it to go between run-time addresses and the offsets shown in runtime errors.
extern "C" const char __executable_start;

namespace {

// Not a real descriptor: every call on it goes to the fakes below.
constexpr int kFakeKeyboard = 1000;
constexpr int kFakeScreen = 1001;

// A step with an error set fails without giving out its bytes, and is then used up.
struct ReadStep {
  std::string bytes;  // served over as many reads as the caller's size needs
  int error = 0;      // instead: fail once with this errno
};

// The script the fakes follow and the record of what they saw. A forked child changes only its own
// copy, so its output reaches the parent through sinkFd and not through written.
struct FakeIo {
  std::deque<ReadStep> reads;  // empty: end of input
  std::string written;
  std::size_t largestWrite = 0;  // 0: take all; else at most this per call
  bool interruptEveryOtherWrite = false;
  int writeCalls = 0;
  int failWritesWith = 0;  // errno for the next failingWrites writes
  int failingWrites = 0;
  bool interruptOnEndOfInput = false;  // raise SIGINT when the input runs out
  int sinkFd = -1;                     // also copy what is written here
};

FakeIo fake;

ssize_t FakeRead(int, void* buffer, std::size_t size) {
  // The cut test queues an empty piece at its first and last cut. Returning 0 bytes for it would
  // look like the end of input and hide the steps behind it.
  while (!fake.reads.empty() && fake.reads.front().bytes.empty() && fake.reads.front().error == 0) {
    fake.reads.pop_front();  // an empty piece is no end of input
  }
  if (fake.reads.empty()) {
    if (fake.interruptOnEndOfInput) {
      // raise returns only after the handler has run, so the read fails just as a real one does
      // when a signal breaks it off; errno is set afterwards so that the handler cannot change it.
      raise(SIGINT);
      errno = EINTR;
      return -1;
    }
    return 0;
  }
  ReadStep& step = fake.reads.front();
  if (step.error != 0) {
    errno = step.error;
    fake.reads.pop_front();
    return -1;
  }
  // With "abcdef" queued and a size of 4, one read gives "abcd" and the next "ef"; two steps are
  // never joined in one read.
  const std::size_t n = std::min(size, step.bytes.size());
  std::copy_n(step.bytes.data(), n, static_cast<char*>(buffer));
  step.bytes.erase(0, n);
  if (step.bytes.empty()) fake.reads.pop_front();
  return static_cast<ssize_t>(n);
}

ssize_t FakeWrite(int fd, const void* buffer, std::size_t size) {
  // Descriptors other than the fake screen get a real write and are not counted in writeCalls.
  if (fd != kFakeScreen) return ::write(fd, buffer, size);
  ++fake.writeCalls;
  if (fake.failingWrites > 0) {
    --fake.failingWrites;
    errno = fake.failWritesWith;
    return -1;
  }
  // Calls 1, 3, 5 and so on fail and the even ones go through, so a caller that retries always
  // gets on.
  if (fake.interruptEveryOtherWrite && fake.writeCalls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  const std::size_t n = fake.largestWrite == 0 ? size : std::min(size, fake.largestWrite);
  fake.written.append(static_cast<const char*>(buffer), n);
  // Only the bytes accepted are copied, so text from a failed write does not show up in the pipe.
  if (fake.sinkFd >= 0) [[maybe_unused]] auto ignored = ::write(fake.sinkFd, buffer, n);
  return static_cast<ssize_t>(n);
}

// The keyboard is readable even when the script is empty, so the end of input or an error is met
// in FakeRead and not as a wait here.
int FakePoll(pollfd* fds, nfds_t count, int) {
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = fds[i].fd == kFakeKeyboard ? POLLIN : 0;
  return 1;
}

class ConsoleIo : public testing::Test {
 protected:
  // The fakes must be in place before ConsoleAttach hands the console descriptors that do not
  // exist.
  void SetUp() override {
    fake = FakeIo{};
    TerminalCalls& calls = TerminalCallsInUse();
    calls.read = FakeRead;
    calls.write = FakeWrite;
    calls.poll = FakePoll;
    ConsoleAttach(kFakeKeyboard, kFakeScreen);
    CollectIoError();
  }
  // The shutdown comes first, while the fakes are still in use, so that what it writes goes to the
  // fake screen.
  void TearDown() override {
    ConsoleShutdown();
    TerminalCallsInUse() = SystemTerminalCalls();
    CollectIoError();
  }

  static std::vector<int> Keys(int count) {
    std::vector<int> keys;
    for (int i = 0; i < count; ++i) keys.push_back(NextKey());
    return keys;
  }
};

// A death test's child writes the screen into a pipe the test reads after.
class ConsoleEnd : public ConsoleIo {
 protected:
  void SetUp() override {
    // The fast style forks without starting the program again, so the child inherits the fakes,
    // the script and the pipe as the test set them up.
    GTEST_FLAG_SET(death_test_style, "fast");
    ConsoleIo::SetUp();
    // The parent keeps the write end open and so would never see an end of file; without
    // O_NONBLOCK, ChildScreen would hang once the pipe is empty. The sink is set after the base
    // SetUp, which resets fake.
    ASSERT_EQ(pipe2(sink_, O_NONBLOCK), 0);
    fake.sinkFd = sink_[1];
  }
  void TearDown() override {
    close(sink_[0]);
    close(sink_[1]);
    ConsoleIo::TearDown();
  }
  // Reading empties the pipe, so a test that looks at the text more than once must keep the
  // result.
  std::string ChildScreen() const {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(sink_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  int sink_[2] = {-1, -1};
};

const std::string kStream = "a\x1b[Ab\x1bOP\x1b[21~\x1bx\x1b[1;5A\x1b[3~\r";
// A special key is two values, 0 and a code: ESC [ A gives 0, 0x3A. ESC before x starts no
// sequence and gives 27 and 'x'. The two sequences after x give only one pair between them, so one
// is swallowed whole.
const std::vector<int> kStreamKeys = {'a', 0, 0x3A, 'b', 0, 0x62, 0, 0x6B, 27, 'x', 0, 0x39, 13};

TEST_F(ConsoleIo, KeysDoNotDependOnHowReadsCutTheInput) {
  for (std::size_t cut = 0; cut <= kStream.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    ConsoleAttach(kFakeKeyboard, kFakeScreen);
    fake.reads = {{kStream.substr(0, cut)}, {kStream.substr(cut)}};
    EXPECT_EQ(Keys(static_cast<int>(kStreamKeys.size())), kStreamKeys);
  }
  ConsoleAttach(kFakeKeyboard, kFakeScreen);
  fake.reads.clear();
  // The hardest case: every sequence is cut at each of its bytes at once.
  for (const char byte : kStream) fake.reads.push_back({std::string(1, byte)});
  EXPECT_EQ(Keys(static_cast<int>(kStreamKeys.size())), kStreamKeys) << "one byte per read";
}

TEST_F(ConsoleIo, InterruptedReadsAreRetried) {
  // The second EINTR falls inside ESC [ B, which must still come out as the one pair 0, 0x3D.
  fake.reads = {{"", EINTR}, {"\x1b["}, {"", EINTR}, {"B"}, {"", EINTR}, {"q"}};
  EXPECT_EQ(Keys(3), (std::vector<int>{0, 0x3D, 'q'}));
}

TEST_F(ConsoleIo, EscapeLastInTheInputIsStillAKey) {
  // After the ESC the script is empty, so the end of input settles that no sequence follows.
  fake.reads = {{"z\x1b"}};
  EXPECT_EQ(Keys(2), (std::vector<int>{'z', 27}));
}

// Typed ahead beyond the key buffer while the program only writes: what
// does not fit is dropped, and what was kept keeps its meaning: an escape
// sequence cut off at the buffer's end is not completed by later keys.
TEST_F(ConsoleIo, TypeAheadBeyondTheBufferIsDroppedWithoutJoiningKeys) {
  ConsoleState& console = Console();
  console.inIsTerminal = console.rawMode = true;  // as on a terminal keyboard
  // Exactly kInputBufferSize bytes: two fewer letters than that, then ESC [. The "A" queued next
  // finds no room, though it would have completed the sequence.
  const std::string kept = std::string(kInputBufferSize - 2, 'a') + "\x1b[";
  // EAGAIN means no more keys for now; an empty script would mean the end of input instead.
  fake.reads = {{kept}, {"A"}, {"", EAGAIN}};
  PollKeyboardForStop();
  fake.reads = {{"q"}};
  console.inIsTerminal = console.rawMode = false;  // no escape timeout: the keys alone decide
  // The letters and one key more. The cut sequence yields no key of its own, so that last one must
  // be the 'q'.
  const std::vector<int> keys = Keys(static_cast<int>(kInputBufferSize) - 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end() - 1, 'a'), static_cast<long>(kInputBufferSize) - 2);
  EXPECT_EQ(keys.back(), 'q') << "not the cut \"ESC [\" with the dropped \"A\", nor \"ESC [ q\"";
}

TEST_F(ConsoleIo, ScreenOutputWaitsForTheKeyWait) {
  fake.reads = {{"k"}};
  WriteText("abc");
  // Column 2, row 3: the terminal's sequence has the row first, hence 3;2 below.
  PlaceCursor(2, 3);
  EXPECT_EQ(fake.writeCalls, 0);
  EXPECT_EQ(NextKey(), 'k');
  EXPECT_EQ(fake.written, "abc\x1b[3;2H");
}

TEST_F(ConsoleIo, ScreenOutputIsSentAfterAPause) {
  WriteText("a");
  EXPECT_EQ(fake.written, "");
  // Sleeps 20 ms past the flush interval; the next WriteText then sends the waiting "a" together
  // with its own byte.
  usleep((kFlushIntervalMs + 20) * 1000);
  WriteText("b");
  EXPECT_EQ(fake.written, "ab");
}

TEST_F(ConsoleIo, ShortAndInterruptedWritesLoseNothing) {
  fake.largestWrite = 7;
  fake.interruptEveryOtherWrite = true;
  std::string text;
  // More than three buffers of text, so the buffer fills several times. The running numbers make a
  // lost, doubled or swapped piece show in the comparison.
  for (int i = 0; text.size() < 3 * kOutputBufferSize; ++i) text += "line " + std::to_string(i) + ";";
  WriteText(text);
  // Sends what is still buffered before the restore sequence, so the text must be whole by then.
  ConsoleShutdown();
  EXPECT_EQ(fake.written, text + std::string(kRestore));
}

TEST_F(ConsoleIo, EveryByteIsShownAsOneCharacter) {
  struct Row {
    int byte;
    const char* shown;
  };
  // Bytes from A0h up become two bytes of UTF-8 but one character: E9h gives C3h A9h.
  const Row rows[] = {
      {'A', "A"},          {' ', " "},          {'~', "~"},
      {7, "?"},            {8, "?"},            {9, "?"},   // no control code moves the cursor
      {10, "?"},           {13, "?"},           {0, "?"},   // or recolours
      {27, "?"},           {12, "?"},           {127, "?"},  {0x80, "?"},  // C1 range
      {0x9B, "?"},         {0x9F, "?"},         {0xA0, "\xc2\xa0"},        // Latin-1 from here
      {0xC0, "\xc3\x80"},  {0xE9, "\xc3\xa9"},  {0xFF, "\xc3\xbf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.byte);
    ConsoleAttach(kFakeKeyboard, kFakeScreen);
    fake.written.clear();
    WriteText(std::string(1, static_cast<char>(row.byte)));
    FlushOutput(nullptr);
    EXPECT_EQ(fake.written, row.shown);
  }
}

TEST_F(ConsoleIo, ScreenModesMoveBetweenTheUsersScreenAndTheWindow) {
  EXPECT_EQ(ScreenMode(), 0x0102);
  EXPECT_EQ(PreviousMode(), 0x0102);
  struct Row {
    std::uint16_t mode;
    std::uint16_t modeAfter;
    std::uint16_t previousAfter;
    std::string sent;
  };
  const std::string enter = std::string(kEnterAlternateScreen) + std::string(kClearScreen);
  // Each row starts from the modes the row before left, so the order matters. A valid mode moves
  // the current one to previous even when both are equal, as in the second row; an invalid one
  // leaves both alone.
  const Row rows[] = {
      {0x0002, 0x0002, 0x0102, enter},                        // the window, on the alternate screen
      {0x0002, 0x0002, 0x0002, ""},                           // again: nothing to change
      {0x0000, 0x0002, 0x0002, ""},                           // line mode 0: invalid, ignored
      {0x0006, 0x0002, 0x0002, ""},                           // bit 2: invalid
      {0x8002, 0x0002, 0x0002, ""},                           // bit 15: invalid
      {0x0103, 0x0103, 0x0002, std::string(kClearScreen)},    // 31 lines: a fresh window
      {0x0102, 0x0102, 0x0103, std::string(kLeaveAlternateScreen)},  // the mode found: user's screen
      {0x0102, 0x0102, 0x0102, ""},
      {0x0101, 0x0101, 0x0102, enter},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    fake.written.clear();
    SetScreenMode(row.mode);
    FlushOutput(nullptr);
    EXPECT_EQ(ScreenMode(), row.modeAfter);
    EXPECT_EQ(PreviousMode(), row.previousAfter);
    EXPECT_EQ(fake.written, row.sent);
  }
}

TEST_F(ConsoleIo, ShutdownLeavesTheAlternateScreenOnlyWhenInIt) {
  SetScreenMode(2);
  FlushOutput(nullptr);
  fake.written.clear();
  ConsoleShutdown();
  EXPECT_EQ(fake.written, kRestoreFromAlternate);
  ConsoleShutdown();
  EXPECT_EQ(fake.written, kRestoreFromAlternate) << "a second shutdown sends nothing";

  // Attached again without a mode change, the console is on the user's own screen, so the plain
  // restore is expected.
  ConsoleAttach(kFakeKeyboard, kFakeScreen);
  fake.written.clear();
  ConsoleShutdown();
  EXPECT_EQ(fake.written, kRestore);
}

TEST_F(ConsoleIo, WindowRowsFollowTheLineMode) {
  struct Row {
    std::uint16_t mode;
    int lastRow;
  };
  for (const Row row : {Row{0x0001, 20}, Row{0x0002, 25}, Row{0x0102, 25}, Row{0x0003, 31}}) {
    SCOPED_TRACE(row.mode);
    SetScreenMode(row.mode);
    FlushOutput(nullptr);
    fake.written.clear();
    PlaceCursor(80, row.lastRow);
    // One row below the window: the move must be ignored, so only the first one is in the output.
    // With mode 3 that is row 32 after row 31.
    PlaceCursor(1, row.lastRow + 1);
    FlushOutput(nullptr);
    EXPECT_EQ(fake.written, "\x1b[" + std::to_string(row.lastRow) + ";80H");
  }
}

TEST_F(ConsoleIo, ReadLineInputEndsAtReturnOrLineFeedAndDropsTheLine) {
  // The escape sequence inside the line is dropped with it, and 'z', behind the return, stays for
  // the next key wait.
  fake.reads = {{"ab\x1b[Ac\rz"}};
  ReadLineInput();
  EXPECT_EQ(NextKey(), 'z');
  fake.reads = {{"typed\nw"}};
  ReadLineInput();
  EXPECT_EQ(NextKey(), 'w');
  EXPECT_EQ(fake.written, "") << "no echo when the keys do not come from a terminal";
}

TEST(RuntimeErrorText, NumberAndPlace) {
  struct Row {
    int code;
    std::uintptr_t offset;
    const char* text;
  };
  // The offset is split into its upper and lower 16 bits: 1000Fh gives 0001:000F. Of the code only
  // the low 8 bits count: 165h leaves 65h, which is 101.
  const Row rows[] = {
      {2, 0x0012ABCD, "Runtime error 002 at 0012:ABCD.\r\n"},
      {101, 0x00000000, "Runtime error 101 at 0000:0000.\r\n"},
      {255, 0xFFFFFFFF, "Runtime error 255 at FFFF:FFFF.\r\n"},
      {106, 0x1000F, "Runtime error 106 at 0001:000F.\r\n"},
      {0x165, 0x10, "Runtime error 101 at 0000:0010.\r\n"},  // the number is the 8-bit exit code
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto place = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(&__executable_start) +
                                                     row.offset);
    char out[40];
    const std::size_t length = FormatRuntimeError(out, row.code, place);
    EXPECT_EQ(std::string(out, length), row.text);
  }
}

TEST_F(ConsoleEnd, FailedScreenWriteStopsWith101) {
  fake.failWritesWith = EIO;
  // Only the first write fails, so the restore and the message after it get through, while "lost"
  // must not be sent again.
  fake.failingWrites = 1;
  EXPECT_EXIT(
      {
        WriteText("lost");
        FlushOutput(nullptr);
      },
      testing::ExitedWithCode(101), "");
  const std::string screen = ChildScreen();
  EXPECT_EQ(screen.substr(0, std::string(kRestore).size()), kRestore);
  EXPECT_NE(screen.find("Runtime error 101 at "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("lost"), std::string::npos) << screen;
}

TEST_F(ConsoleEnd, ClosedScreenStopsWith101) {
  fake.failWritesWith = EPIPE;
  // Enough failures to cover the writes made while stopping as well: the exit code must be 101
  // even if no message can be shown.
  fake.failingWrites = 1000;
  EXPECT_EXIT(
      {
        ConsoleStartup();
        WriteText(std::string(2 * kOutputBufferSize, 'x'));
      },
      testing::ExitedWithCode(101), "");
}

TEST_F(ConsoleEnd, WriteWhileAnErrorIsPendingWritesNothingAndStops) {
  EXPECT_EXIT(
      {
        SetIoError(2);
        WriteText("never");
      },
      testing::ExitedWithCode(2), "");
  const std::string screen = ChildScreen();
  EXPECT_EQ(screen.substr(0, std::string(kRestore).size()), kRestore) << screen;
  // The text up to the place is 21 characters long; the place itself depends on the build and is
  // not compared.
  EXPECT_EQ(screen.substr(std::string(kRestore).size(), 21), "Runtime error 002 at ") << screen;
  EXPECT_EQ(screen.find("never"), std::string::npos) << screen;
}

TEST_F(ConsoleEnd, LineReadWhileAnErrorIsPendingStops) {
  // The return is there so that the read could end normally; only the pending error can stop the
  // program.
  fake.reads = {{"\r"}};
  EXPECT_EXIT(
      {
        SetIoError(101);
        ReadLineInput();
      },
      testing::ExitedWithCode(101), "");
  EXPECT_NE(ChildScreen().find("Runtime error 101 at "), std::string::npos);
}

TEST_F(ConsoleEnd, KeyWaitAfterTheInputEndedStopsWith255) {
  // The first wait takes the 'a'; the second meets the end of input and ends as the stop key does.
  fake.reads = {{"a"}};
  EXPECT_EXIT(
      {
        NextKey();
        NextKey();
      },
      testing::ExitedWithCode(255), "");
  EXPECT_EQ(ChildScreen(), std::string(kRestore) + "^C\r\n");
}

TEST_F(ConsoleEnd, LineReadAfterTheInputEndedStopsWith255) {
  // The end of input comes before any return, so the line can never be finished.
  fake.reads = {{"no return"}};
  EXPECT_EXIT(ReadLineInput(), testing::ExitedWithCode(255), "");
  EXPECT_EQ(ChildScreen(), std::string(kRestore) + "^C\r\n");
}

TEST_F(ConsoleEnd, UnreadableKeyboardEndsAsTheStopKey) {
  fake.reads = {{"", EIO}};
  EXPECT_EXIT(NextKey(), testing::ExitedWithCode(255), "");
  EXPECT_EQ(ChildScreen(), std::string(kRestore) + "^C\r\n");
}

TEST_F(ConsoleEnd, InterruptDuringAKeyWaitIsTheStopKey) {
  // With no input queued, the first read raises SIGINT. An exit code of 255, and not death by the
  // signal, shows that it was handled.
  fake.interruptOnEndOfInput = true;
  EXPECT_EXIT(
      {
        ConsoleStartup();
        NextKey();
      },
      testing::ExitedWithCode(255), "");
  EXPECT_EQ(ChildScreen(), std::string(kRestore) + "^C\r\n");
}

TEST_F(ConsoleEnd, InterruptBeforeOutputIsTheStopKeyAndNothingIsWritten) {
  EXPECT_EXIT(
      {
        ConsoleStartup();
        WriteText("before");
        raise(SIGINT);
        WriteText("after");
      },
      testing::ExitedWithCode(255), "");
  EXPECT_EQ(ChildScreen(), "before" + std::string(kRestore) + "^C\r\n");
}

// Kept out of line so that the call has a return address inside this function, which the test
// below looks for.
[[gnu::noinline]] void StopHere(int code) {
  RuntimeErrorStop(code);
}

TEST_F(ConsoleEnd, RuntimeErrorStopNamesItsCaller) {
  EXPECT_EXIT(StopHere(203), testing::ExitedWithCode(203), "");
  const std::string screen = ChildScreen();
  const std::string prefix = std::string(kRestore) + "Runtime error 203 at ";
  ASSERT_EQ(screen.substr(0, prefix.size()), prefix) << screen;
  unsigned high = 0;
  unsigned low = 0;
  ASSERT_EQ(std::sscanf(screen.c_str() + prefix.size(), "%4X:%4X.\r\n", &high, &low), 2) << screen;
  // Four digits, a colon and four digits make 9 characters, and nothing may follow the line end.
  EXPECT_EQ(screen.substr(prefix.size() + 9), ".\r\n");
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(&StopHere) -
                               reinterpret_cast<std::uintptr_t>(&__executable_start);
  // Puts the two halves back together: 0012:ABCD is offset 12ABCDh, comparable with the function's
  // own offset.
  const std::uintptr_t place = (std::uintptr_t{high} << 16) | low;
  EXPECT_GT(place, start);
  EXPECT_LT(place, start + 64) << "the return address inside StopHere";
}

}  // namespace
