// The test harness itself, with ordinary programs: what it reads back must
// be what a terminal shows, and no wait of it may hang a test.
#include "testing/terminal.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace {

// What the program printed at the top of the screen, its line wrapped over
// the rows as needed, trailing blanks dropped.
std::string PrintedText(const PtyProgram& program) {
  // Row gives all 80 columns, blanks included, so a text that runs over the right edge joins up
  // with no gap. The cut is at the first blank, so this suits only blank-free output such as that
  // of stty -g.
  const std::string text = program.Row(1) + program.Row(2);
  return text.substr(0, text.find(' '));
}

TEST(PtyProgram, SettingsReadLikeStty) {
  PtyProgram stty({"/bin/stty", "-g"});
  EXPECT_EQ(stty.Wait(), 0);
  EXPECT_EQ(PrintedText(stty), stty.SettingsAtStart());
  EXPECT_EQ(stty.SettingsNow(), stty.SettingsAtStart());
}

TEST(PtyProgram, SettingsNowShowsChangesTheProgramMade) {
  PtyProgram stty({"/bin/stty", "-echo", "raw"});
  EXPECT_EQ(stty.Wait(), 0);
  EXPECT_NE(stty.SettingsNow(), stty.SettingsAtStart());
  // Here the same shell changes the settings and then prints them, so the printed form can be held
  // against SettingsNow.
  PtyProgram shown({"/bin/sh", "-c", "stty -echo raw; stty -g"});
  EXPECT_EQ(shown.Wait(), 0);
  EXPECT_EQ(PrintedText(shown), shown.SettingsNow());
}

TEST(PtyProgram, ScreenCellsAndCursor) {
  // Row 3, column 5 by ECMA-48 cursor position, then text, reverse video
  // and a character of two UTF-8 bytes.
  PtyProgram printf({"/usr/bin/printf", "\\033[3;5Habc\\033[7mR\\033[0m\\303\\251"});
  EXPECT_EQ(printf.Wait(), 0);
  EXPECT_EQ(printf.Text(5, 3, 5), "abcR\xc3\xa9");
  // Four blanks and five characters fill 9 columns, and 71 blanks make up the 80; the last
  // character takes two bytes but one column.
  EXPECT_EQ(printf.Row(3), "    abcR\xc3\xa9" + std::string(71, ' '));
  EXPECT_TRUE(printf.Look(8, 3).reverse);
  EXPECT_FALSE(printf.Look(9, 3).reverse);
  EXPECT_EQ(printf.CursorColumn(), 10);
  EXPECT_EQ(printf.CursorRow(), 3);
  EXPECT_EQ(printf.Output(), "\x1b[3;5Habc\x1b[7mR\x1b[0m\xc3\xa9");
}

TEST(PtyProgram, WideCharacterFillsTwoColumns) {
  PtyProgram printf({"/usr/bin/printf", "a\\344\\270\\200b"});  // U+4E00 between a and b
  EXPECT_EQ(printf.Wait(), 0);
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(printf.Text(1, 1, 4), "a\xe4\xb8\x80" "b");
  EXPECT_EQ(printf.Text(4, 1, 1), "b");
  // Column 3 is the second half of the wide character, which starts in column 2 and is read there
  // whole.
  EXPECT_EQ(printf.Text(3, 1, 1), "");
  EXPECT_EQ(printf.Row(1).size(), 1u + 3 + 1 + 76) << "a, three bytes over two columns, b, 76 blanks";
  EXPECT_EQ(printf.CursorColumn(), 5);
}

TEST(PtyProgram, AlternateScreenIsEmulated) {
  // The read holds the program on the alternate screen until a key is typed; without it the screen
  // could switch back before the checks.
  PtyProgram sh({"/bin/sh", "-c", "printf main; printf '\\033[?1049h'; printf alt; read x; printf '\\033[?1049l'"});
  ASSERT_TRUE(sh.WaitForText("alt")) << sh.Screen();
  EXPECT_TRUE(sh.AlternateScreen());
  EXPECT_EQ(sh.Screen().find("main"), std::string::npos);
  sh.Type("\r");
  EXPECT_EQ(sh.Wait(), 0);
  EXPECT_FALSE(sh.AlternateScreen());
  EXPECT_EQ(sh.Text(1, 1, 4), "main");
  EXPECT_EQ(sh.Screen().find("alt"), std::string::npos);
}

TEST(PtyProgram, TypedKeysReachTheProgram) {
  PtyProgram cat({"/bin/sh", "-c", "read line; echo \"got:$line\""});
  cat.Type("hello\r");
  // The terminal's echo of the typed keys shows only hello, so the prefix proves that the shell
  // read the line.
  ASSERT_TRUE(cat.WaitForText("got:hello")) << cat.Screen();
  EXPECT_EQ(cat.Wait(), 0);
}

TEST(PtyProgram, WorkingDirectoryAndEnvironment) {
  PtyOptions options;
  options.workDir = "/tmp";
  options.env = {"PROBE_VALUE=seven"};
  PtyProgram sh({"/bin/sh", "-c", "echo \"$(pwd) $PROBE_VALUE $TERM\""}, options);
  EXPECT_EQ(sh.Wait(), 0);
  // The text is 4 + 1 + 5 + 1 + 5 = 16 columns, so four blanks follow; xterm is there without
  // being asked for.
  EXPECT_EQ(sh.Text(1, 1, 20), "/tmp seven xterm    ");
  options.env = {"TERM=vt100"};
  PtyProgram vt100({"/bin/sh", "-c", "echo $TERM"}, options);
  EXPECT_EQ(vt100.Wait(), 0);
  EXPECT_EQ(vt100.Text(1, 1, 6), "vt100 ");
}

TEST(PtyProgram, ExitCodesAndSignals) {
  struct Row {
    const char* script;
    int code;
  };
  // The shell signals itself, so the child really dies by the signal: SIGTERM is 15, which gives
  // 143.
  for (const Row row : {Row{"exit 0", 0}, Row{"exit 3", 3}, Row{"exit 255", 255}, Row{"kill -TERM $$", 128 + SIGTERM},
                        Row{"kill -SEGV $$", 128 + SIGSEGV}}) {
    SCOPED_TRACE(row.script);
    PtyProgram sh({"/bin/sh", "-c", row.script});
    EXPECT_EQ(sh.Wait(), row.code);
    // A child can be reaped only once, so a second Wait has to answer from a kept result.
    EXPECT_EQ(sh.Wait(), row.code) << "asking again";
  }
  PtyProgram sleeper({"/bin/sleep", "30"});
  sleeper.Signal(SIGKILL);
  EXPECT_EQ(sleeper.Wait(), 128 + SIGKILL);
}

TEST(PtyProgram, MissingProgramEndsWith127) {
  PtyProgram missing({"/nonexistent/program"});
  EXPECT_EQ(missing.Wait(), 127);
}

TEST(PtyProgram, WaitsTimeOutAndTheChildIsKilledAtTheEnd) {
  int pid = -1;
  {
    // The inner scope runs the destructor before the checks on the pid, which is copied out first.
    PtyProgram sleeper({"/bin/sleep", "30"});
    pid = sleeper.Pid();
    EXPECT_EQ(sleeper.Wait(100), -1);
    EXPECT_FALSE(sleeper.WaitForText("never", 100));
    sleeper.Settle(50);
  }
  // Signal 0 only asks whether the process exists. A killed but unreaped child would still be
  // found, so ESRCH shows both.
  EXPECT_EQ(kill(pid, 0), -1) << "killed and reaped";
  EXPECT_EQ(errno, ESRCH);
}

TEST(PtyProgram, WaitForTextGivesUpWhenTheProgramHasEnded) {
  PtyProgram sh({"/bin/sh", "-c", "echo done"});
  const auto start = std::chrono::steady_clock::now();
  // The limit is twice the 30 seconds allowed below, so a return by timeout alone would fail the
  // test.
  EXPECT_FALSE(sh.WaitForText("never", 60000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(sh.WaitForText("done", 100));
}

TEST(PtyProgram, TypingToAProgramThatReadsNothingFailsInsteadOfHanging) {
  // In raw mode unread keys pile up until the terminal takes no more; in line mode the excess of
  // an unfinished line is dropped, and typing would not stall.
  PtyProgram sleeper({"/bin/sh", "-c", "stty raw; sleep 30"});
  // Gives stty time to act before the keys come.
  sleeper.Settle(200);
  EXPECT_NONFATAL_FAILURE(sleeper.Type(std::string(1 << 20, 'x'), 300), "reads no keys");
}

TEST(RunPiped, InputOutputAndExitCode) {
  const PipedRun run = RunPiped({"/bin/sh", "-c", "tr a-z A-Z; exit 4"}, "some text\n");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.output, "SOME TEXT\n");
  const std::string big(1 << 20, 'q');
  // cat stops reading while its output is not taken, so writing all the input before reading any
  // output would deadlock.
  EXPECT_EQ(RunPiped({"/bin/cat"}, big).output, big) << "input and output larger than a pipe's buffer";
}

TEST(RunPiped, ProgramEndingBeforeReadingItsInput) {
  // The shell ends with most of the 1 MiB unread, so the write meets a closed pipe; exit code and
  // output must still come back.
  const PipedRun run = RunPiped({"/bin/sh", "-c", "echo early"}, std::string(1 << 20, 'q'));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "early\n");
}

TEST(RunPiped, TimesOut) {
  const PipedRun run = RunPiped({"/bin/sleep", "30"}, "", {}, 200);
  EXPECT_EQ(run.exitCode, -1);
  const PipedRun killed = RunPiped({"/bin/sh", "-c", "kill -TERM $$"}, "");
  EXPECT_EQ(killed.exitCode, 128 + SIGTERM);
}

}  // namespace
