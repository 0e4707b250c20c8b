// isohost where the machine works against it: no room for the segment, a
// file size limit, signal dispositions left by its parent, the segment cut
// by another process, isoliner killed in its form, and names that hold
// terminal control codes. Real processes, real shared memory, a real
// pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "testing/terminal.h"
#include "testing/testing.h"

namespace {

// Starts isohost under hostile conditions and checks that it ends with a clear message and exit
// code, leaves no segment behind and gives the terminal back as it was. The first tests run it as
// a plain program with small commands such as truncate as its child; those after them put
// isoliner's form on a pseudo-terminal and disturb it while it is up; the last passes names full
// of control codes. Segment numbers are picked beforehand, so that a test can look at the shared
// memory object itself and remove it should isohost have left it.
std::string ObjectPath(std::uint16_t number) { return "/dev/shm" + SegmentObjectName(number); }

// The worked example's grid and settings: one level, a regular run.
const char kWorkedGrid[] = "x y z\r\n1 1 0\r\n2 1 0\r\n1 2 4\r\n2 2 4\r\n";
// The 1 in the thirteenth line asks for one level, so a run writes Output01.DAT alone.
const char kWorkedSettings[] =
    "Input.dat\r\nOutput\r\n3\r\n1\r\n2\r\n2\r\n0\r\n0\r\n1\r\n1\r\n1\r\n1\r\n1\r\n200\r\n200\r\n20\r\n20\r\n"
    "No\r\nYes\r\n";

void PrepareJob(const TempDir& folder) {
  WriteAll(folder / "Input.dat", kWorkedGrid);
  WriteAll(folder / "$ISOL$.CFG", kWorkedSettings);
}

TEST(FaultHostTest, NoRoomForTheSegmentIsAClearFailureThatLeavesNothing) {
  struct Case {
    const char* what;
    std::string setup;  // shell commands before isohost starts
    bool mounts;        // in a mount namespace of its own, /dev/shm replaced
    bool numbered;      // --segment given, else the first free number
    std::string reason;
    std::string left;  // what /dev/shm holds afterwards, in the namespace
  };
  // 8 KiB cannot hold the segment, whose axis records alone lie beyond 34000 bytes.
  const std::string small = "mount -t tmpfs -o size=8k tmpfs /dev/shm";
  const Case cases[] = {
      {"8 KiB free in /dev/shm", small, true, true, "No space left on device", ""},
      {"8 KiB free, a free number looked for", small, true, false, "No space left on device", ""},
      {"/dev/shm full", "mount -t tmpfs -o size=64k tmpfs /dev/shm && head -c 65536 /dev/zero > /dev/shm/filler",
       true, true, "No space left on device", "filler\n"},
      {"a file size limit of 20 KiB", "ulimit -f 20", false, true, "File too large", ""},
  };
  TempDir probe;
  // Mounting needs rights that a test run may lack. The probe mounts in a namespace of its own, so
  // the real /dev/shm stays untouched and the mount goes away with the process.
  const bool canMount = Program({"/usr/bin/unshare", "-m", "/bin/sh", "-c", small}, probe).Wait() == 0;
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mounts && !canMount) {
      // Noted and not skipped at once, so that the case with a file size limit still runs without
      // mount rights.
      skipped = true;
      continue;
    }
    TempDir folder;
    const std::uint16_t number = FreeSegmentNumber();
    const std::string segment = c.numbered ? " --segment " + std::to_string(number) : "";
    // A failed setup ends the script with 77, which the assertion on the script's exit code
    // catches before isohost is judged. The script stores isohost's own exit code in a file, and
    // lists /dev/shm itself because the mount is gone once the namespace ends.
    WriteAll(folder / "run.sh", c.setup + " || exit 77\n'" + BinPath("isohost") + "' --no-svg" + segment +
                                    " -- /bin/sh -c 'echo started' > out 2> err\necho $? > code\n" +
                                    (c.mounts ? "ls -A /dev/shm > left\n" : ""));
    std::vector<std::string> argv = {"/bin/sh", "run.sh"};
    if (c.mounts) argv.insert(argv.begin(), {"/usr/bin/unshare", "-m"});
    Program script(argv, folder);
    ASSERT_EQ(script.Wait(), 0) << script.Errors();
    // Storage that runs out can kill a process: touching a mapped page that tmpfs cannot supply
    // raises SIGBUS, and passing the file size limit raises SIGXFSZ. The shell would then report a
    // code above 128.
    EXPECT_EQ(ReadAll(folder / "code"), "1\n") << "isohost ends with 1, not by a signal";
    EXPECT_EQ(ReadAll(folder / "out"), "") << "nothing is started";
    // Without --segment isohost picks the number, so the test can compare only the text before it.
    const std::string named =
        c.numbered ? std::to_string(number) + " (" + ObjectPath(number) + ")" : "";
    const std::string errors = ReadAll(folder / "err");
    // rfind from position 0 matches only at the start, so nothing may be printed before this
    // message.
    EXPECT_EQ(errors.rfind("isohost: cannot create segment " + named, 0), 0u) << errors;
    EXPECT_NE(errors.find("/dev/shm/qurvex-seg-"), std::string::npos) << errors;
    EXPECT_NE(errors.find("): " + c.reason + "\n"), std::string::npos) << errors;
    if (c.mounts) {
      EXPECT_EQ(ReadAll(folder / "left"), c.left) << "no segment stays";
    } else {
      // This case used the real /dev/shm, so the test can look for the segment directly.
      EXPECT_FALSE(SegmentExists(number)) << "no segment stays";
      HostSegment::Remove(number);
    }
  }
  if (skipped) GTEST_SKIP() << "no right to mount a tmpfs over /dev/shm in a mount namespace (unshare -m)";
}

TEST(FaultHostTest, SignalsIgnoredByTheParentDoNotHideTheChildsEnd) {
  // An ignored SIGCHLD has the kernel reap the child unseen; the others
  // are the signals isohost takes in its wait.
  const char* const ignored[] = {"CHLD", "CHLD,INT,QUIT,TERM,HUP,PIPE"};
  for (const char* signals : ignored) {
    SCOPED_TRACE(signals);
    TempDir folder;
    const std::uint16_t number = FreeSegmentNumber();
    // env starts isohost with these signals ignored, a disposition that survives exec. The child's
    // exit code 3 must still come through as isohost's own.
    Program host({"/usr/bin/env", std::string("--ignore-signal=") + signals, BinPath("isohost"), "--no-svg",
                  "--segment", std::to_string(number), "--", "/bin/sh", "-c", "exit 3"},
                 folder);
    EXPECT_EQ(host.Wait(), 3) << "-1 is a hang\n" << host.Errors();
    EXPECT_EQ(host.Output().rfind("sh ended with exit code 3.\n", 0), 0u) << host.Output();
    EXPECT_FALSE(SegmentExists(number));
    HostSegment::Remove(number);
  }
}

TEST(FaultHostTest, ASegmentCutByAnotherProcessIsReportedAndRemoved) {
  struct Case {
    off_t size;
    bool cut;
  };
  // One byte short already counts as cut, while a segment grown by 4096 bytes is still whole and
  // is reported as usual.
  const Case cases[] = {{0, true}, {100, true}, {kSegmentSize - 1, true}, {kSegmentSize + 4096, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir folder;
    const std::uint16_t number = FreeSegmentNumber();
    // The child is truncate itself, working on the segment's object by its path, so the size
    // changes while isohost waits for it.
    Program host({BinPath("isohost"), "--no-svg", "--segment", std::to_string(number), "--dump", "seg.bin", "--",
                  "/usr/bin/truncate", "-s", std::to_string(c.size), ObjectPath(number)},
                 folder);
    const int code = host.Wait();
    EXPECT_FALSE(SegmentExists(number));
    if (c.cut) {
      EXPECT_EQ(code, 1) << host.Errors();
      // Compared whole: after the line on the child's end, no file list, axes or frame may follow.
      EXPECT_EQ(host.Output(), "truncate ended with exit code 0.\n");
      EXPECT_EQ(host.Errors(), "isohost: the segment " + std::to_string(number) + " (" + ObjectPath(number) +
                                   ") was cut to " + std::to_string(c.size) +
                                   " bytes while truncate ran; nothing is reported\n");
      EXPECT_FALSE(Exists(folder / "seg.bin")) << "no dump of a segment that is not there";
    } else {
      EXPECT_EQ(code, 0) << host.Errors();
      EXPECT_NE(host.Output().find("File list: empty, no level files registered"), std::string::npos) << host.Output();
      // The dump has the segment's own size, without the extra 4096 bytes.
      EXPECT_EQ(ReadAll(folder / "seg.bin").size(), kSegmentSize);
    }
    HostSegment::Remove(number);
  }
}

// ---------------------------------------------------------------------------
// isohost running isoliner on a pseudo-terminal.

pid_t ChildOf(pid_t parent) {
  // isohost may not have started its child yet, so this looks up to 500 times, 10 ms apart, about
  // 5 seconds in all, and then gives up with -1. The file is opened anew each time to get the
  // current list; the first child in it is taken.
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    if (children >> child) return child;
    usleep(10000);
  }
  return -1;
}

// Tests declare this before their PtyProgram, so the program is destroyed first, and the segment
// and folder after it.
struct OnTerminal {
  TempDir folder;
  std::uint16_t number = FreeSegmentNumber();
  ~OnTerminal() { HostSegment::Remove(number); }  // should a failing isohost have left it
  PtyOptions In() const {
    PtyOptions options;
    options.workDir = folder.Path();
    return options;
  }
  std::vector<std::string> Command() const {
    return {BinPath("isohost"), "--no-svg", "--segment", std::to_string(number)};
  }
};

// The row showing text, 0 when none does.
int RowOf(const PtyProgram& program, const std::string& text) {
  // Rows count from 1, which leaves 0 free to mean not found.
  for (int row = 1; row <= 25; ++row) {
    if (program.Row(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

TEST(FaultHostTest, IsolinerKilledInItsFormLeavesTheNormalScreenForTheReport) {
  OnTerminal run;
  PrepareJob(run.folder);
  PtyProgram host(run.Command(), run.In());
  ASSERT_TRUE(host.WaitForText("Execute : No")) << host.Screen();
  // Makes sure the form did switch screens; otherwise the later check for the normal screen would
  // prove nothing.
  ASSERT_TRUE(host.AlternateScreen());
  const pid_t isoliner = ChildOf(host.Pid());
  // Must stop the test here: kill with -1 would signal every process the user may signal.
  ASSERT_GT(isoliner, 0);
  kill(isoliner, SIGKILL);  // no handler runs: the form's screen stays as it was
  // 128 + 9 = 137, the shell's way of giving a death by signal.
  EXPECT_EQ(host.Wait(), 128 + SIGKILL);
  EXPECT_FALSE(host.AlternateScreen()) << host.Screen();
  EXPECT_TRUE(host.CursorVisible());
  EXPECT_EQ(host.SettingsNow(), host.SettingsAtStart());
  EXPECT_EQ(host.Screen().find("Execute"), std::string::npos) << "the form is not on the normal screen\n"
                                                               << host.Screen();
  const int row = RowOf(host, "isohost: isoliner was killed by signal 9");
  ASSERT_GT(row, 0) << host.Screen();
  // Row 0 for a missing text fails this too, so it checks both that the report is there and that
  // it stands below the message.
  EXPECT_GT(RowOf(host, "File list: empty, no level files registered"), row) << host.Screen();
  const CellLook look = host.Look(1, row);
  EXPECT_EQ(look.foreground, -1) << "the form's colours are reset";
  EXPECT_EQ(look.background, -1);
  EXPECT_FALSE(look.reverse);
  EXPECT_FALSE(look.blink);
  EXPECT_FALSE(SegmentExists(run.number));
}

TEST(FaultHostTest, IsolinerFindsItsSegmentCutAndRegistersNothing) {
  OnTerminal run;
  PrepareJob(run.folder);
  PtyProgram host(run.Command(), run.In());
  ASSERT_TRUE(host.WaitForText("Execute : No")) << host.Screen();
  // isoliner has checked and mapped the segment; another process cuts it.
  const int object = shm_open(SegmentObjectName(run.number).c_str(), O_RDWR, 0);
  ASSERT_GE(object, 0);
  // isoliner's mapping stays, but its pages are gone, and touching them raises SIGBUS. It must end
  // normally all the same.
  ASSERT_EQ(ftruncate(object, 0), 0);
  close(object);
  host.Type("Y\r");
  // isoliner itself ends with 0; the 1 is isohost's, for the segment it could not report.
  EXPECT_EQ(host.Wait(), 1) << host.Screen();
  EXPECT_NE(host.Output().find("isoliner ended with exit code 0."), std::string::npos) << host.Screen();
  EXPECT_NE(host.Output().find("was cut to 0 bytes while isoliner ran; nothing is reported"), std::string::npos)
      << host.Screen();
  // One level line of 18 bytes and three segment lines of 70, 228 bytes in all, line ends
  // included.
  EXPECT_EQ(ReadAll(run.folder / "Output01.DAT").size(), 18u + 3 * 70) << "the run itself is whole";
  EXPECT_FALSE(host.AlternateScreen());
  EXPECT_EQ(host.SettingsNow(), host.SettingsAtStart());
  EXPECT_FALSE(SegmentExists(run.number));
}

// ---------------------------------------------------------------------------
// Names that would drive the terminal.

// Bytes of text that a terminal takes as control codes (all but the line
// ends).
std::string ControlBytes(const std::string& text) {
  std::string found;
  // Taken as unsigned, so that bytes from 80h up do not turn negative and count as below 20h.
  for (const unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      found += hex;
    }
  }
  return found;
}

TEST(FaultHostTest, EveryNameShownIsEscaped) {
  // A window title set, then the screen erased.
  const std::string name = "\x1b]0;owned\x07\x1b[2J";
  // The escaped form is plain text: a backslash, an x and two hex digits for each control byte.
  const std::string shown = "\\x1B]0;owned\\x07\\x1B[2J";
  // A segment listing one level file of that name, which does not exist.
  std::string image(kSegmentSize, '\0');
  WriteHostSignature(reinterpret_cast<std::uint8_t*>(image.data()));
  const std::string listed = name + ".DAT";
  image[FileEntryOffset(1)] = static_cast<char>(listed.size());
  image.replace(FileEntryOffset(1) + 1, listed.size(), listed);
  // The low byte of the entry count; the high byte is already zero.
  image[kFileListOffset] = 1;
  struct Case {
    const char* what;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"a listed level file that cannot be plotted", {"--init", "listed.bin", "--svg", "plot.svg", "--", "true"}},
      {"the plot file", {"--init", "listed.bin", "--svg", "missing/" + name, "--", "true"}},
      {"the --init file", {"--init", name}},
      {"the --json file", {"--json", "missing/" + name, "--", "true"}},
      {"the --dump file", {"--dump", "missing/" + name, "--", "true"}},
      {"a child that cannot start", {"--no-svg", "--", "./missing" + name}},
      {"the child's name", {"--no-svg", "--", "./" + name}},
      {"an unknown option", {"--" + name}},
      {"a --segment value", {"--segment", name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    WriteAll(folder / "listed.bin", image);
    // Gives the case of the child's name a program that does start under that name, whereas the
    // names under missing/ fail for lack of the folder.
    ASSERT_EQ(symlink("/bin/true", (folder / name).c_str()), 0);
    std::vector<std::string> argv = {BinPath("isohost")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    Program host(argv, folder);
    // Exit codes differ between the cases, so only a hang, given as -1, is ruled out.
    EXPECT_GE(host.Wait(), 0);
    const std::string printed = host.Output() + host.Errors();
    EXPECT_EQ(ControlBytes(printed), "") << printed;
    // Without this, a message that dropped the name altogether would pass the check above.
    EXPECT_NE(printed.find(shown), std::string::npos) << printed;
  }
}

}  // namespace
