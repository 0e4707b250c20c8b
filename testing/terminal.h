// Test support: a real program on a real pseudo-terminal, its screen read
// back through a real terminal emulator (libvterm), so that tests assert what
// a user sees at each row and column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PtyOptions {
  std::string workDir = ".";          // the child's current directory
  std::vector<std::string> env = {};  // extra NAME=VALUE entries
  int columns = 80;
  int rows = 25;
};

// A program run on pipes instead of a terminal: its standard input is input
// (then closed), its standard output is collected; standard error is left
// as it is.
struct PipedRun {
  int exitCode = -1;   // 128 + the signal's number when killed; -1 after the timeout
  std::string output;  // every byte written to standard output
};
// Runs argv[0] (a path) with argv; after timeoutMs the program is killed.
PipedRun RunPiped(const std::vector<std::string>& argv, std::string_view input,
                  const PtyOptions& options = {}, int timeoutMs = 10000);

// How one screen cell is drawn.
struct CellLook {
  int foreground = -1;  // palette index 0..15, -1 the terminal's default
  int background = -1;
  bool reverse = false;
  bool blink = false;
};

// argv run as a job of a shell with job control, as from an interactive
// shell: the job's process group is its own and in the foreground, and a
// parent in the session can continue it. When the job stops, the shell
// prints " stopped N" (N its status, 128 + SIGTSTP) and waits for a line;
// then it continues the job with `fg`.
std::vector<std::string> AsShellJob(const std::vector<std::string>& argv);

class PtyProgram {
 public:
  // Starts argv[0] (a path) with argv on a new pseudo-terminal; the child's
  // standard input, output and error are the terminal, TERM is xterm unless
  // options.env says otherwise. Type only once the program shows that it
  // reads keys: bytes typed before it sets up its keyboard are taken by the
  // terminal's line editing (echoed, Return turned into a line feed).
  PtyProgram(const std::vector<std::string>& argv, const PtyOptions& options = {});
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;
  ~PtyProgram();  // kills the child if it still runs, and reaps it

  // Sends bytes as if typed; a test failure when the program has taken none
  // of them for timeoutMs.
  void Type(std::string_view bytes, int timeoutMs = 10000);
  // Feeds the child's output into the emulator until text shows anywhere on
  // the screen; false after timeoutMs.
  bool WaitForText(std::string_view text, int timeoutMs = 5000);
  // Feeds output until nothing new arrives for quietMs.
  void Settle(int quietMs = 150);

  // Screen contents (1-based), as UTF-8. Row gives all columns, blanks
  // kept; a wide character stands in its first column, its second is empty.
  std::string Row(int row) const;
  std::string Text(int column, int row, int length) const;
  int CursorColumn() const;
  int CursorRow() const;
  std::string Screen() const;  // every row, joined by '\n', for failure messages
  CellLook Look(int column, int row) const;
  bool AlternateScreen() const;  // the program switched to the alternate screen
  bool CursorVisible() const;
  // Every cell with its look, the cursor and its visibility, in one text:
  // two screens that look the same have the same picture.
  std::string Picture() const;

  // Waits for the child to end, feeding its output; returns the exit code,
  // 128 + the signal's number when it was killed, -1 after timeoutMs.
  int Wait(int timeoutMs = 10000);
  // Waits for the child to end without reading what it writes, so that its
  // output stays blocked once the terminal's buffers are full; the exit
  // code as Wait gives it, -1 after timeoutMs. Wait afterwards reads the
  // rest.
  int WaitUnread(int timeoutMs);
  // Sends a signal to the child.
  void Signal(int signal);
  // Gives the terminal a new size, as when its window is resized: the
  // kernel sends SIGWINCH to the terminal's foreground process group.
  void Resize(int columns, int rows);
  // Closes the terminal's master side, as when the terminal window is
  // closed: the child's terminal hangs up. The screen is not fed any more.
  void Hangup();
  int Pid() const { return pid_; }
  // The terminal's foreground process group (the job a typed Ctrl-Z or
  // Ctrl-C would reach), or -1.
  int ForegroundGroup() const;

  // Every byte the child wrote so far.
  const std::string& Output() const { return output_; }
  // The terminal's settings as `stty -g` prints them: when the program
  // started, and now.
  const std::string& SettingsAtStart() const { return startSettings_; }
  std::string SettingsNow() const;

 private:
  // Reads what the child wrote within timeoutMs into the emulator; true when
  // anything came.
  bool Pump(int timeoutMs);
  void Reap(int options);
  std::vector<std::string> Cells(int row) const;

  int master_ = -1;
  int pid_ = -1;
  int exitCode_ = -1;
  bool exited_ = false;
  std::string slaveName_;
  std::string output_;
  std::string startSettings_;
  int slave_ = -1;  // kept open so that the settings can be read after the child ends
  void* vterm_ = nullptr;
};
