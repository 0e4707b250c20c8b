/*
 * Starts a program on a pseudo-terminal, or on two pipes, and lets a test read back what it wrote.
 * On a terminal, Pump alone moves the child's bytes into output_ and a libvterm emulator, and the
 * screen queries read that emulator's cells. Nothing runs in the background: the screen is as
 * fresh as the last call that pumped, so a test waits with WaitForText, Settle or Wait before it
 * looks. Reap collects the exit status once and sets exited_, after which the pid is not used
 * again. RunPiped shares the environment and exec helpers but has no emulator.
 */
#include "testing/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "testing/child.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Settling and draining never take longer than this, even when the child
// writes without pause.
constexpr int kLongestSettleMs = 10000;

// What PtyProgram::vterm_ points to; behind a void* there, so that the header does not need
// libvterm's types.
struct Emulator {
  VTerm* vterm = nullptr;
  VTermScreen* screen = nullptr;
  // A copy of PtyProgram's master_ for OnTerminalReply to write to; PtyProgram closes it, not the
  // emulator.
  int master = -1;
  bool alternateScreen = false;
  bool cursorVisible = true;
};

Emulator& EmulatorOf(void* handle) { return *static_cast<Emulator*>(handle); }

// The cursor, 0-based.
VTermPos CursorOf(const Emulator& emulator) {
  VTermPos position = {};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator.vterm), &position);
  return position;
}

int OnTerminalProperty(VTermProp property, VTermValue* value, void* user) {
  // libvterm reports these properties as they change, so the flags hold the last report for
  // AlternateScreen and CursorVisible to return.
  Emulator& emulator = *static_cast<Emulator*>(user);
  if (property == VTERM_PROP_ALTSCREEN) emulator.alternateScreen = value->boolean != 0;
  if (property == VTERM_PROP_CURSORVISIBLE) emulator.cursorVisible = value->boolean != 0;
  return 1;
}

// Replies the terminal owes the program (device status, attributes).
void OnTerminalReply(const char* bytes, std::size_t length, void* user) {
  const Emulator& emulator = *static_cast<Emulator*>(user);
  // Runs inside Pump, from vterm_input_write, with the master non-blocking: when the terminal has
  // no room, write fails and the rest of the reply is dropped instead of holding up the reading.
  while (length > 0) {
    const ssize_t written = ::write(emulator.master, bytes, length);
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

Emulator* NewEmulator(int rows, int columns, int master) {
  // Static because libvterm keeps the pointer and does not copy the table; a local one would
  // dangle after the return.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c = {};
    c.settermprop = OnTerminalProperty;
    return c;
  }();
  auto* emulator = new Emulator;
  emulator->master = master;
  emulator->vterm = vterm_new(rows, columns);
  vterm_set_utf8(emulator->vterm, 1);
  emulator->screen = vterm_obtain_screen(emulator->vterm);
  // The callbacks go in before the reset so that the properties it sets reach the flags. Without
  // the alternate screen enabled, libvterm refuses the program's switch to it and alternateScreen
  // would stay false.
  vterm_screen_set_callbacks(emulator->screen, &callbacks, emulator);
  vterm_screen_enable_altscreen(emulator->screen, 1);
  vterm_screen_reset(emulator->screen, 1);
  vterm_output_set_callback(emulator->vterm, OnTerminalReply, emulator);
  return emulator;
}

// Lead byte first, then six bits a byte: 0x2500 takes the third branch and gives E2 94 80.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// `stty -g`'s form: input, output, control and local flags, then every
// control character, all in lower-case hexadecimal, joined by ':'.
std::string SettingsText(int fd) {
  termios settings = {};
  // The error becomes the text itself, so a test that compares settings shows the reason in its
  // failure message.
  if (tcgetattr(fd, &settings) != 0) return "tcgetattr failed: " + std::string(std::strerror(errno));
  char part[80];
  std::snprintf(part, sizeof part, "%lx:%lx:%lx:%lx", static_cast<unsigned long>(settings.c_iflag),
                static_cast<unsigned long>(settings.c_oflag), static_cast<unsigned long>(settings.c_cflag),
                static_cast<unsigned long>(settings.c_lflag));
  std::string text = part;
  for (int i = 0; i < NCCS; ++i) {
    std::snprintf(part, sizeof part, ":%x", static_cast<unsigned>(settings.c_cc[i]));
    text += part;
  }
  return text;
}

// The child's environment, built before fork (only async-signal-safe calls
// may follow it there).
std::vector<std::string> ChildEnvironment(const PtyOptions& options) {
  std::vector<std::string> entries;
  bool termGiven = false;
  // rfind from position 0 can match only at the start, so this is a prefix test.
  for (const std::string& entry : options.env) termGiven = termGiven || entry.rfind("TERM=", 0) == 0;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(options.env.begin(), options.env.end(), [&](const std::string& e) {
      return e.substr(0, e.find('=')) == name;
    });
    // The inherited TERM is dropped even when the options give none, so the child does not depend
    // on the terminal the tests run from. Other names in options.env replace the inherited entry:
    // with "LANG=C" given, the parent's LANG is left out and only the new one is passed.
    if (!replaced && name != "TERM") entries.push_back(text);
  }
  if (!termGiven) entries.push_back("TERM=xterm");
  for (const std::string& entry : options.env) entries.push_back(entry);
  return entries;
}

// The pointers lead into the strings' own buffers, so texts must outlive them unchanged; callers
// keep both in named variables until execve. The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child after fork: the program, with the signals as exec should
// find them.
[[noreturn]] void ExecChild(const std::string& workDir, char* const* argv, char* const* envp) {
  // A signal ignored in the parent stays ignored across execve, and RunPiped ignores SIGPIPE
  // before it forks.
  DefaultSignals();
  if (chdir(workDir.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
  // the test process, which exit would run and flush a second time. The code tells the step that
  // failed: 125 login_tty, 126 chdir, 127 execve.
  _exit(127);
}

int MillisecondsLeft(Clock::time_point deadline) {
  // The cast cuts off fractions, so 0.4 ms left counts as 0 and ends the caller's loop. The result
  // is never negative, which poll would take as no time limit.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& argv, const PtyOptions& options) {
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  int slave = -1;
  const bool opened = openpty(&master_, &slave, nullptr, nullptr, &size) == 0;
  vterm_ = NewEmulator(options.rows, options.columns, master_);  // even without a terminal: reads stay safe
  if (!opened) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return;
  }
  slave_ = slave;
  slaveName_ = ttyname(slave) != nullptr ? ttyname(slave) : "";
  // Taken before the fork, so that nothing the child changes is in it.
  startSettings_ = SettingsText(slave_);
  // Children started later must not inherit the master: a copy there would keep the terminal from
  // hanging up in Hangup. The child of this object still gets its terminal, as login_tty's copies
  // on 0, 1 and 2 do not carry the flag.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argPointers = Pointers(args);
  std::vector<char*> envPointers = Pointers(env);
  pid_ = fork();
  if (pid_ == 0) {
    close(master_);
    // Makes a new session with the slave as its controlling terminal, which lets a typed Ctrl-C
    // and the kernel's SIGWINCH and SIGHUP reach the child.
    if (login_tty(slave) != 0) _exit(125);
    ExecChild(options.workDir, argPointers.data(), envPointers.data());
  }
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  // Pump reads until the read fails with EAGAIN, and Type has to regain control when the terminal
  // takes no more; both would hang on a blocking master.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    // Blocks until the child is gone, which SIGKILL, not to be caught or ignored, brings about.
    Reap(0);
  }
  if (vterm_ != nullptr) {
    vterm_free(EmulatorOf(vterm_).vterm);
    delete &EmulatorOf(vterm_);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyProgram::Reap(int options) {
  // With pid_ at -1 waitpid would take any child of the test process, and a second call after the
  // end would find none.
  if (pid_ <= 0 || exited_) return;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, options);
  } while (got < 0 && errno == EINTR);
  // With WNOHANG a child that still runs gives 0, and nothing changes.
  if (got == pid_) {
    exited_ = true;
    exitCode_ = ExitCodeOf(status);
  }
}

bool PtyProgram::Pump(int timeoutMs) {
  if (master_ < 0) {
    poll(nullptr, 0, timeoutMs);  // nothing can come: the waits still take their time
    return false;
  }
  pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0 || (fd.revents & POLLIN) == 0) return false;
  bool got = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // Normally EAGAIN, the buffer being empty. As slave_ stays open in this process, the child's
    // end does not hang up the master, and what it wrote last can still be read.
    if (n <= 0) break;
    got = true;
    output_.append(buffer, static_cast<std::size_t>(n));
    vterm_input_write(EmulatorOf(vterm_).vterm, buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void PtyProgram::Type(std::string_view bytes, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      // Each accepted piece renews the time, so a long text may take longer than timeoutMs as long
      // as the program keeps reading.
      deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "typing: " << std::strerror(errno);
      return;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "typing: the program reads no keys; " << bytes.size() << " bytes left";
      return;
    }
    Pump(10);  // the child may be blocked writing to us
  }
}

bool PtyProgram::WaitForText(std::string_view text, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looked at before the time is checked, so text already on the screen is found even with a
    // timeout of 0. Rows are joined by '\n': text that wraps onto the next row does not match in
    // one piece.
    if (Screen().find(text) != std::string::npos) return true;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    if (!Pump(std::min(left, 20))) {
      Reap(WNOHANG);
      // The child may have ended with output still in the terminal. If this Pump brings some, the
      // loop looks again; if not, the screen is final and there is no need to wait out the
      // deadline.
      if (exited_ && !Pump(50)) return Screen().find(text) != std::string::npos;
    }
  }
}

void PtyProgram::Settle(int quietMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLongestSettleMs);
  // Each arrival starts a new quiet period; the deadline bounds them together.
  while (Pump(quietMs) && Clock::now() < deadline) {
  }
}

std::vector<std::string> PtyProgram::Cells(int row) const {
  const Emulator& emulator = EmulatorOf(vterm_);
  int rows = 0;
  int columns = 0;
  vterm_get_size(emulator.vterm, &rows, &columns);
  std::vector<std::string> cells;
  bool rightHalf = false;  // of a wide character: nothing of its own
  for (int column = 0; column < columns; ++column) {
    VTermScreenCell cell = {};
    vterm_screen_get_cell(emulator.screen, VTermPos{row - 1, column}, &cell);
    std::string text;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      if (cell.chars[i] != static_cast<std::uint32_t>(-1)) AppendUtf8(text, cell.chars[i]);
    }
    if (text.empty() && !rightHalf) text = " ";
    // libvterm marks the second cell of a wide character with -1. For one in column 5, cell 5 gets
    // the character and sets rightHalf; cell 6 skips the -1, stays empty and clears it. Every
    // column thus has one entry, and column c is at index c - 1.
    rightHalf = !rightHalf && cell.width == 2;
    cells.push_back(text);
  }
  return cells;
}

std::string PtyProgram::Row(int row) const {
  std::string text;
  for (const std::string& cell : Cells(row)) text += cell;
  return text;
}

std::string PtyProgram::Text(int column, int row, int length) const {
  const std::vector<std::string> cells = Cells(row);
  std::string text;
  // length counts columns, not bytes, and is cut at the edges: column 78 with length 5 on 80
  // columns gives the cells 78 to 80.
  for (int i = column - 1; i < column - 1 + length && i < static_cast<int>(cells.size()); ++i) {
    if (i >= 0) text += cells[static_cast<std::size_t>(i)];
  }
  return text;
}

int PtyProgram::CursorColumn() const { return CursorOf(EmulatorOf(vterm_)).col + 1; }

int PtyProgram::CursorRow() const { return CursorOf(EmulatorOf(vterm_)).row + 1; }

std::string PtyProgram::Screen() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(EmulatorOf(vterm_).vterm, &rows, &columns);
  std::string text;
  for (int row = 1; row <= rows; ++row) {
    if (row > 1) text += '\n';
    text += Row(row);
  }
  return text;
}

CellLook PtyProgram::Look(int column, int row) const {
  VTermScreenCell cell = {};
  vterm_screen_get_cell(EmulatorOf(vterm_).screen, VTermPos{row - 1, column - 1}, &cell);
  CellLook look;
  // Only palette colours are taken over; the default, and a colour given as RGB, leave -1.
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) look.foreground = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) look.background = cell.bg.indexed.idx;
  look.reverse = cell.attrs.reverse != 0;
  look.blink = cell.attrs.blink != 0;
  return look;
}

std::string PtyProgram::Picture() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(EmulatorOf(vterm_).vterm, &rows, &columns);
  std::string picture;
  for (int row = 1; row <= rows; ++row) {
    const std::vector<std::string> cells = Cells(row);
    for (int column = 1; column <= columns; ++column) {
      const CellLook look = Look(column, row);
      char attributes[32];
      // A reversed "A" in colour 1 on the default background reads "A1/-1r ".
      std::snprintf(attributes, sizeof attributes, "%d/%d%s%s ", look.foreground, look.background,
                    look.reverse ? "r" : "", look.blink ? "b" : "");
      picture += cells[static_cast<std::size_t>(column - 1)] + attributes;
    }
    picture += '\n';
  }
  char cursor[48];
  std::snprintf(cursor, sizeof cursor, "cursor %d,%d %s", CursorColumn(), CursorRow(),
                CursorVisible() ? "shown" : "hidden");
  return picture + cursor;
}

bool PtyProgram::AlternateScreen() const { return EmulatorOf(vterm_).alternateScreen; }

bool PtyProgram::CursorVisible() const { return EmulatorOf(vterm_).cursorVisible; }

int PtyProgram::Wait(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Reap(WNOHANG);
    if (exited_) {
      // Draining starts only after the child has been reaped, when it can write no more, so its
      // last bytes are not missed. The time limit is separate because another process may still
      // write to the terminal.
      const auto drainDeadline = Clock::now() + std::chrono::milliseconds(kLongestSettleMs);
      while (Pump(50) && Clock::now() < drainDeadline) {
      }
      return exitCode_;
    }
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return -1;
    // Reading while waiting matters: a child blocked on a full terminal would otherwise never end.
    Pump(std::min(left, 10));
  }
}

// Linux answers on the master for the slave's foreground group. Asking on slave_ would fail, since
// that is not this process's controlling terminal.
int PtyProgram::ForegroundGroup() const { return master_ >= 0 ? tcgetpgrp(master_) : -1; }

std::vector<std::string> AsShellJob(const std::vector<std::string>& argv) {
  // The word "bash" becomes $0 and argv becomes "$@", so the arguments need no quoting. `set -m`
  // turns on the job control that a shell run with -c lacks; `fg` comes last, so the shell's exit
  // code is the job's.
  std::vector<std::string> command = {"/bin/bash", "-c", "set -m; \"$@\"; echo \" stopped $?\"; read -r line; fg",
                                      "bash"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

int PtyProgram::WaitUnread(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Reap(WNOHANG);
    // A later Wait finds exited_ set, skips the reaping and goes straight to draining.
    if (exited_) return exitCode_;
    if (MillisecondsLeft(deadline) == 0) return -1;
    usleep(5000);
  }
}

void PtyProgram::Resize(int columns, int rows) {
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Rows come first here, columns first in Resize. Output not yet pumped will be drawn at the new
  // size, so Settle first if the old screen matters. Linux sends SIGWINCH only when the size
  // really differs.
  vterm_set_size(EmulatorOf(vterm_).vterm, rows, columns);
  if (master_ >= 0 && ioctl(master_, TIOCSWINSZ, &size) != 0) ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
}

void PtyProgram::Signal(int signal) {
  // kill with -1 would signal every process it may reach, and a reaped pid may belong to another
  // process.
  if (pid_ > 0 && !exited_) kill(pid_, signal);
}

void PtyProgram::Hangup() {
  if (master_ >= 0) close(master_);
  // From here Pump only sleeps out its timeout, and the destructor does not close the descriptor a
  // second time.
  master_ = -1;
}

std::string PtyProgram::SettingsNow() const { return SettingsText(slave_); }

namespace {

// Feeds input and collects output until the child closes its standard
// output, or the deadline passes.
void ExchangeWithChild(int toChild, int fromChild, std::string_view input, std::string& output,
                       Clock::time_point deadline) {
  // Both directions share one loop: writing all the input first would deadlock once the child
  // blocks on its full output pipe. Takes over toChild and closes it on every path; fromChild
  // stays the caller's.
  bool outputOpen = true;
  while (outputOpen && MillisecondsLeft(deadline) > 0) {
    pollfd fds[2] = {{fromChild, POLLIN, 0}, {toChild, POLLOUT, 0}};
    const nfds_t count = toChild >= 0 ? 2 : 1;
    if (poll(fds, count, std::min(MillisecondsLeft(deadline), 50)) < 0 && errno != EINTR) break;
    // Any event counts, not just POLLIN: when the child closes its output, poll may report POLLHUP
    // alone, and the read that follows returns 0 and ends the loop.
    if (fds[0].revents != 0) {
      char buffer[65536];
      const ssize_t n = read(fromChild, buffer, sizeof buffer);
      if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) outputOpen = false;
    }
    if (toChild >= 0 && fds[1].revents != 0) {
      const ssize_t n = input.empty() ? 0 : write(toChild, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // Closing is what tells the child its input has ended; empty input closes at the first
      // chance. A child that stopped reading gives EPIPE, which ends the feeding while its output
      // is still collected.
      if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(toChild);
        toChild = -1;
      }
    }
  }
  if (toChild >= 0) close(toChild);
}

}  // namespace

PipedRun RunPiped(const std::vector<std::string>& argv, std::string_view input, const PtyOptions& options,
                  int timeoutMs) {
  // A child that ends before reading all its input must not end the test.
  signal(SIGPIPE, SIG_IGN);
  PipedRun run;
  int in[2];
  int out[2];
  // The copies dup2 makes on 0 and 1 lose the close-on-exec flag, while the originals close at
  // exec. Otherwise the child would hold the writing end of its own input and never see it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argPointers = Pointers(args);
  std::vector<char*> envPointers = Pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    ExecChild(options.workDir, argPointers.data(), envPointers.data());
  }
  close(in[0]);
  // While this process held the writing end, reading the output would never report its end.
  close(out[1]);
  // Lets a write larger than the pipe's free room return short, so the exchange can go back to
  // reading.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ExchangeWithChild(in[1], out[0], input, run.output, deadline);
  close(out[0]);
  // A child can close its output and run on, so its end is awaited separately, within what is left
  // of the same deadline.
  int status = 0;
  pid_t got = 0;
  while ((got = waitpid(pid, &status, WNOHANG)) == 0 && MillisecondsLeft(deadline) > 0) usleep(2000);
  if (got == pid) {
    run.exitCode = ExitCodeOf(status);
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    run.exitCode = -1;
  }
  return run;
}
