// isohost as a user runs it, with small shell children in place of
// isoliner: each child does to the segment what the test needs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "testing/terminal.h"
#include "testing/testing.h"
#include "version.h"

namespace {

// The child's shell script; $1 is the segment number and $SEG its object.
std::vector<std::string> Isohost(std::vector<std::string> options, const std::string& script) {
  // Everything after "--" is the child's command line. With sh -c, the word after the script
  // becomes $0 and the next one $1, so the plain "sh" fills $0 and {segment}, which isohost
  // replaces by the number, reaches the script as $1.
  std::vector<std::string> argv = {BinPath("isohost")};
  argv.insert(argv.end(), options.begin(), options.end());
  // SEG is set ahead of the script so that dd, stat and cp can use it. The %04X pads the number to
  // four uppercase hex digits: segment 255 becomes /dev/shm/qurvex-seg-00FF.
  const std::string prelude = "SEG=/dev/shm/qurvex-seg-$(printf %04X \"$1\"); ";
  argv.insert(argv.end(), {"--", "/bin/sh", "-c", prelude + script, "sh", "{segment}"});
  return argv;
}

// Bytes poked into the segment by the child: each a file written by the
// test and copied in by dd at its offset.
struct Poke {
  // Counted in bytes from the start of the segment; the same number serves as dd's seek and as the
  // index in Applied.
  std::size_t offset;
  std::string bytes;
};

// The poke files are written at once, before isohost starts, and the script names them without a
// folder, so the child has to run in folder. The text ends in "; " so that a caller can append a
// further command such as "exit 9". Numbering restarts at poke0.bin on each call: a second call in
// the same folder overwrites the first one's files.
std::string PokeScript(const TempDir& folder, const std::vector<Poke>& pokes) {
  std::string script;
  for (std::size_t i = 0; i < pokes.size(); ++i) {
    const std::string name = "poke" + std::to_string(i) + ".bin";
    WriteAll(folder / name, pokes[i].bytes);
    // With bs=1 the seek counts bytes. Without conv=notrunc dd would cut the segment off at the
    // seek offset before writing. status=none keeps dd's statistics off standard error, which many
    // tests compare exactly.
    script += "dd if=" + name + " of=$SEG bs=1 seek=" + std::to_string(pokes[i].offset) +
              " conv=notrunc status=none; ";
  }
  return script;
}

// Two bytes, low byte first: 200 gives C8 00 and -1 gives FF FF. The braces build the string from
// two characters, so a zero byte counts towards its length like any other.
std::string Word(int value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
// Copies the eight bytes as they lie in memory, so the machine's own byte order and double format
// end up in the segment.
std::string Double(double value) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// What isoliner registers for one level file "Output01.DAT" of the worked
// example: entry 1, count 1, axes 1 to 2, frame 40 x 40 at (200, 200).
std::vector<Poke> WorkedExampleRegistration() {
  // The count word takes two bytes at 0x42E8 and entry n starts 679 * n bytes behind it. Entry 1
  // is therefore at 17128 + 2 + 679 = 17809, and InitImage finds entry 2 another 679 bytes on.
  const std::size_t entry = 0x42E8 + 2 + 679;
  // The name is a length byte (0x0c = 12) followed by its characters. The eleven words from entry
  // + 80 end at byte 101 and the six from entry + 106 end at byte 117; bytes 102 to 105 are left
  // as they were. An axis holds its two doubles at 0 and 8 and two flag bytes at 24, and the
  // second axis begins 139 bytes after the first.
  return {
      {entry, "\x0c" "Output01.DAT"},
      {entry + 80, Word(1) + Word(3) + Word(0) + Word(0) + Word(36) + Word(0) + Word(40) + Word(0) + Word(40) +
                       Word(0) + Word(1)},
      {entry + 106, Word(-1) + Word(-1) + Word(1) + Word(0) + Word(-1) + Word(-1)},
      {0x42E8, Word(1)},
      {0x8622, Double(1) + Double(2)},
      {0x8622 + 24, "\x01\x01"},
      {0x8622 + 139, Double(1) + Double(2)},
      {0x8622 + 139 + 24, "\x01\x01"},
      {0x3370 + 1, Word(1)},
      {0x3370 + 9, Word(200) + Word(200) + Word(40) + Word(40)},
  };
}

// The segment a fresh isohost makes: zero but for the signature.
std::string FreshSegment() {
  // The 19 bytes copied are a length byte and 8 characters, then a length byte and 9 characters;
  // the literal's closing zero is not among them.
  std::string bytes(kSegmentSize, '\0');
  std::memcpy(&bytes[0x2ECE], "\x08 Qurvex \x08ver. 5.31", 19);
  return bytes;
}

// bytes is taken by value, so the caller's image stays as it was. Each poke replaces as many bytes
// as it brings, which keeps the size, and a later poke wins where two overlap, just as with the dd
// commands run in the same order.
std::string Applied(std::string bytes, const std::vector<Poke>& pokes) {
  for (const Poke& p : pokes) bytes.replace(p.offset, p.bytes.size(), p.bytes);
  return bytes;
}

// The segment is gone once isohost has ended, so the child records what it sees (number, mode and
// contents) in files that are examined afterwards.
TEST(IsohostTest, ChildGetsAFreshSegmentOfItsOwn) {
  TempDir folder;
  Program isohost(Isohost({}, "echo $1 > number; stat -c %a $SEG > mode; cp $SEG seen.bin"), folder);
  ASSERT_EQ(isohost.Wait(), 0) << isohost.Errors();
  EXPECT_EQ(ReadAll(folder / "mode"), "600\n");
  // Compared inside EXPECT_TRUE so that a mismatch does not print two images of 65536 bytes.
  EXPECT_TRUE(ReadAll(folder / "seen.bin") == FreshSegment());
  const int number = std::stoi(ReadAll(folder / "number"));
  // No --segment was given, so the number isohost picked is known only from what the child wrote
  // down.
  EXPECT_FALSE(SegmentExists(static_cast<std::uint16_t>(number)));
  EXPECT_EQ(isohost.Output(),
            "sh ended with exit code 0.\n"
            "File list: empty, no level files registered\n"
            "X axis: not set\n"
            "Y axis: not set\n"
            "Frame: not set\n");
}

TEST(IsohostTest, ReportJsonAndDumpOfARegistration) {
  TempDir folder;
  const std::uint16_t number = FreeSegmentNumber();
  const std::vector<Poke> pokes = WorkedExampleRegistration();
  // report.json, seg.bin and the poke files are all relative names, which resolve in folder
  // because both isohost and its child run there.
  Program isohost(Isohost({"--segment", std::to_string(number), "--json", "report.json", "--dump", "seg.bin"},
                          PokeScript(folder, pokes)),
                  folder);
  ASSERT_EQ(isohost.Wait(), 0) << isohost.Errors();
  EXPECT_FALSE(SegmentExists(number));
  EXPECT_EQ(isohost.Output(),
            "sh ended with exit code 0.\n"
            "File list: 1 entry, 1 registered by this run\n"
            "   1  Output01.DAT\n"
            "X axis: 1 to 2\n"
            "Y axis: 1 to 2\n"
            "Frame: origin (200, 200), size 40 x 40\n");
  // The whole image is compared, so a byte that isohost itself changed outside the poked places
  // would show up here too.
  EXPECT_TRUE(ReadAll(folder / "seg.bin") == Applied(FreshSegment(), pokes));
  const std::string json = ReadAll(folder / "report.json");
  // Each part is looked for on its own, so the order and spacing between parts are not fixed by
  // this test. The keys "88" and "116" are offsets within the entry: the fifth word from 80 is 36
  // and the sixth from 106 is -1. The plot is null because nothing asked for one and the output is
  // not a terminal.
  for (const std::string& part :
       {"\"segment\": " + std::to_string(number) + ",", std::string("\"exitCode\": 0,"),
        std::string("\"signal\": null,"), std::string("\"name\": \"Output01.DAT\", \"added\": true"),
        std::string("\"88\": 36,"), std::string("\"116\": -1}"),
        std::string("\"xAxis\": {\"set\": true, \"minimum\": 1, \"maximum\": 2,"),
        std::string("\"frame\": {\"set\": true, \"word1\": 1, \"originX\": 200, \"originY\": 200, "
                    "\"width\": 40, \"height\": 40}"),
        std::string("\"plot\": null")}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\nin\n" << json;
  }
}

TEST(IsohostTest, ExitCodesAndTheSegmentRemovedOnEveryEnd) {
  // $$ is the shell itself, so the kill cases end the child by a signal, which isohost turns into
  // 128 plus its number: 9 gives 137, 11 gives 139, 15 gives 143. An ordinary exit code is handed
  // on unchanged and without a message, even 255.
  const struct {
    const char* what;
    std::string script;
    int exitCode;
    const char* errors;
  } cases[] = {
      {"success", "exit 0", 0, ""},
      {"an exit code", "exit 7", 7, ""},
      {"the largest code", "exit 255", 255, ""},
      {"killed", "kill -KILL $$", 137, "isohost: sh was killed by signal 9 (Killed)\n"},
      {"a crash", "kill -SEGV $$", 139, "isohost: sh was killed by signal 11 (Segmentation fault)\n"},
      {"ended by TERM", "kill -TERM $$", 143, "isohost: sh was killed by signal 15 (Terminated)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    const std::uint16_t number = FreeSegmentNumber();
    Program isohost(Isohost({"--segment", std::to_string(number), "--json", "r.json"},
                            "touch started; " + c.script),
                    folder);
    EXPECT_EQ(isohost.Wait(), c.exitCode);
    EXPECT_TRUE(Exists(folder / "started"));
    EXPECT_FALSE(SegmentExists(number));
    EXPECT_EQ(isohost.Errors(), c.errors);
    // The comma closes the number, so that a wanted 7 is not found in a 70.
    EXPECT_NE(ReadAll(folder / "r.json").find("\"exitCode\": " + std::to_string(c.exitCode) + ","),
              std::string::npos);
  }
}

TEST(IsohostTest, ChildThatCannotBeStarted) {
  TempDir folder;
  const std::uint16_t number = FreeSegmentNumber();
  // Built by hand because Isohost would start /bin/sh, which does exist. The expected 127 is the
  // code shells use for a command that is not found, and no report is printed for a child that
  // never ran.
  Program isohost({BinPath("isohost"), "--segment", std::to_string(number), "--", "/nonexistent/isoliner", "0",
                   "{segment}"},
                  folder);
  EXPECT_EQ(isohost.Wait(), 127);
  EXPECT_FALSE(SegmentExists(number));
  EXPECT_EQ(isohost.Errors(), "isohost: cannot start /nonexistent/isoliner: No such file or directory\n");
  EXPECT_EQ(isohost.Output(), "");
}

// Signals to isohost reach the child, which decides how to end; isohost
// removes the segment after it and ends with the child's code.
TEST(IsohostTest, SignalsArePassedOnAndTheSegmentStillRemoved) {
  // The trap's codes are 40 plus the signal, not 128 plus it, so a code shows which way the child
  // ended: for SIGTERM, 55 means its trap ran, whereas 143 would mean the signal killed it.
  const struct {
    int signal;
    const char* name;
    int exitCode;
  } cases[] = {{SIGTERM, "TERM", 40 + SIGTERM},
               {SIGHUP, "HUP", 40 + SIGHUP},
               {SIGINT, "INT", 40 + SIGINT},
               {SIGQUIT, "QUIT", 40 + SIGQUIT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::uint16_t number = FreeSegmentNumber();
    // The trap is set before ready is created, so a signal sent after ready cannot arrive too
    // early for it. A shell runs a trap only when its current foreground command has finished,
    // hence a loop of short sleeps in place of one long one.
    const std::string script = std::string("trap 'echo ") + c.name + " > got; exit " +
                               std::to_string(c.exitCode) + "' " + c.name +
                               "; touch ready; while :; do sleep 0.02; done";
    Program isohost(Isohost({"--segment", std::to_string(number)}, script), folder);
    ASSERT_TRUE(WaitForFile(folder / "ready"));
    EXPECT_TRUE(SegmentExists(number));
    isohost.Signal(c.signal);
    EXPECT_EQ(isohost.Wait(), c.exitCode);
    EXPECT_EQ(ReadAll(folder / "got"), std::string(c.name) + "\n");
    EXPECT_FALSE(SegmentExists(number));
  }
}

TEST(IsohostTest, ChildKilledByAPassedOnSignal) {
  TempDir folder;
  const std::uint16_t number = FreeSegmentNumber();
  // exec puts sleep in the shell's own process, so the passed-on SIGTERM kills the very process
  // isohost waits for and leaves no sleep running behind it. The message still says sh, the
  // command that was started.
  Program isohost(Isohost({"--segment", std::to_string(number)}, "touch ready; exec sleep 30"), folder);
  ASSERT_TRUE(WaitForFile(folder / "ready"));
  isohost.Signal(SIGTERM);
  EXPECT_EQ(isohost.Wait(), 128 + SIGTERM);
  EXPECT_EQ(isohost.Errors(), "isohost: sh was killed by signal 15 (Terminated)\n");
  EXPECT_FALSE(SegmentExists(number));
}

TEST(IsohostTest, InitImage) {
  TempDir folder;
  // An image with one file there before the run; the child adds a second.
  std::string image = FreshSegment();
  const std::size_t entry1 = 0x42E8 + 2 + 679, entry2 = entry1 + 679;
  // Eight bytes: the length 7 and the seven characters of the name.
  image.replace(entry1, 8, "\x07" "Old.DAT");
  image.replace(0x42E8, 2, Word(1));
  image[kSegmentSize - 1] = '\x5A';  // the whole image is taken, to the last byte
  WriteAll(folder / "init.bin", image);
  // The child raises the count from 1 to 2. Entries up to the initial count are reported as there
  // before the run, so just the second is registered by it.
  const std::vector<Poke> pokes = {{entry2, "\x07" "New.DAT"}, {0x42E8, Word(2)}};
  Program isohost(Isohost({"--init", "init.bin", "--dump", "seg.bin"}, PokeScript(folder, pokes)), folder);
  ASSERT_EQ(isohost.Wait(), 0) << isohost.Errors();
  EXPECT_EQ(isohost.Output(),
            "sh ended with exit code 0.\n"
            "File list: 2 entries, 1 registered by this run\n"
            "   1  Old.DAT  (there before the run)\n"
            "   2  New.DAT\n"
            "X axis: not set\n"
            "Y axis: not set\n"
            "Frame: not set\n");
  EXPECT_TRUE(ReadAll(folder / "seg.bin") == Applied(image, pokes));
}

TEST(IsohostTest, RefusedBeforeAnySegmentIsMade) {
  // Bad arguments and images end with 2, a screen file that cannot be made with 1. /dev/zero has
  // no end, so that case finishes only if isohost gives up once it has read more than a segment
  // holds.
  const struct {
    const char* what;
    std::size_t initSize;  // 0: no --init
    std::vector<std::string> options;
    int exitCode;
    std::string errors;
  } cases[] = {
      {"image one byte short", kSegmentSize - 1, {}, 2,
       "isohost: --init file init.bin holds 65535 bytes; a segment image must be exactly 65536 bytes\n"},
      {"image one byte long", kSegmentSize + 1, {}, 2,
       "isohost: --init file init.bin holds more than 65536 bytes; a segment image must be exactly 65536 bytes\n"},
      {"endless image", 0, {"--init", "/dev/zero"}, 2,
       "isohost: --init file /dev/zero holds more than 65536 bytes; a segment image must be exactly 65536 bytes\n"},
      {"empty image", 0, {"--init", "/dev/null"}, 2,
       "isohost: --init file /dev/null holds 0 bytes; a segment image must be exactly 65536 bytes\n"},
      {"missing image", 0, {"--init", "none.bin"}, 2,
       "isohost: cannot read --init file none.bin: No such file or directory\n"},
      {"bad segment number", 0, {"--segment", "70000"}, 2,
       "isohost: --segment takes a decimal number from 0 to 65535, not '70000'\n"},
      {"screen in no folder", 0, {"--screen", "none/screen.txt"}, 1,
       "isohost: cannot write the screen to none/screen.txt: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    std::vector<std::string> options = c.options;
    // A case with a size gets an image of that many zero bytes, and its options are replaced, not
    // extended, by the --init that names it.
    if (c.initSize) {
      WriteAll(folder / "init.bin", std::string(c.initSize, '\0'));
      options = {"--init", "init.bin"};
    }
    Program isohost(Isohost(options, "touch started"), folder);
    EXPECT_EQ(isohost.Wait(), c.exitCode);
    // Only the beginning is compared, which leaves room for further text after the message.
    EXPECT_EQ(isohost.Errors().substr(0, c.errors.size()), c.errors);
    EXPECT_FALSE(Exists(folder / "started"));
  }
}

// The child's standard output goes to the screen file, whole once the child
// has ended, and never through the link that stood at its name; its standard
// error and the report stay isohost's.
TEST(IsohostTest, ScreenFileTakesTheChildsOutput) {
  TempDir folder;
  WriteAll(folder / "mine.txt", "a user's file\n");
  ASSERT_EQ(symlink("mine.txt", (folder / "screen.txt").c_str()), 0);
  // The listing is made while the child runs, so it catches the name the screen file has before it
  // is put in place. The message on standard error checks that only standard output is redirected.
  Program isohost(Isohost({"--screen", "screen.txt"},
                          "printf '\\033[2Jform'; echo complaint >&2; ls > listing; exit 3"),
                  folder);
  EXPECT_EQ(isohost.Wait(), 3);
  EXPECT_EQ(isohost.Output(),
            "sh ended with exit code 3.\n"
            "File list: empty, no level files registered\n"
            "X axis: not set\n"
            "Y axis: not set\n"
            "Frame: not set\n");
  EXPECT_EQ(isohost.Errors(), "complaint\n");
  EXPECT_EQ(ReadAll(folder / "mine.txt"), "a user's file\n");
  struct stat status {};
  // lstat looks at the name itself; stat would follow a link and report a regular file even if the
  // link were still there.
  ASSERT_EQ(lstat((folder / "screen.txt").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(ReadAll(folder / "screen.txt"), "\x1b[2Jform");
  // While the child ran the screen stood under a name of its own; after
  // the run no such name is left.
  const std::string during = ReadAll(folder / "listing");
  EXPECT_NE(during.find("screen.txt.isohost-"), std::string::npos) << during;
  for (const std::string& name : folder.Names()) EXPECT_EQ(name.find(".isohost-"), std::string::npos) << name;
}

TEST(IsohostTest, VersionHelpAndUnknownOptions) {
  const std::string version = std::string("isohost ") + kProjectVersion + "\n";
  const struct {
    std::vector<std::string> options;
    int exitCode;
    std::string output;  // its beginning
    std::string errors;  // its beginning
  } cases[] = {
      {{"--version"}, 0, version, ""},
      {{"--help"}, 0, version + "usage: isohost", ""},
      {{"-h"}, 0, version + "usage: isohost", ""},
      {{"--verbose"}, 2, "", "isohost: unknown option '--verbose'\nusage: isohost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TempDir folder;
    std::vector<std::string> argv = {BinPath("isohost")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    Program isohost(argv, folder);
    EXPECT_EQ(isohost.Wait(), c.exitCode);
    EXPECT_EQ(isohost.Output().substr(0, c.output.size()), c.output);
    // An empty expected beginning matches any text, so silence has to be checked separately.
    if (c.output.empty()) {
      EXPECT_EQ(isohost.Output(), "");
    }
    EXPECT_EQ(isohost.Errors().substr(0, c.errors.size()), c.errors);
    if (c.errors.empty()) {
      EXPECT_EQ(isohost.Errors(), "");
    }
  }
}

TEST(IsohostTest, SegmentInUse) {
  TempDir folder;
  HostSegment other;
  // The cast wraps the product into the 16-bit range: process 5000 gives 85000 - 65536 = 19464.
  const int number = other.CreateFree(static_cast<std::uint16_t>(getpid() * 17));
  ASSERT_GE(number, 0);
  // A mark where a fresh segment holds zero: it would be lost if isohost set up the existing
  // segment anew.
  other.Data()[0] = 0x33;
  Program isohost(Isohost({"--segment", std::to_string(number)}, "touch started"), folder);
  EXPECT_EQ(isohost.Wait(), 1);
  char name[8];
  std::snprintf(name, sizeof name, "%04X", number);
  EXPECT_EQ(isohost.Errors(), "isohost: cannot create segment " + std::to_string(number) +
                                  " (/dev/shm/qurvex-seg-" + name + "): File exists\n");
  EXPECT_FALSE(Exists(folder / "started"));
  // Another host's segment is left as it was.
  EXPECT_TRUE(SegmentExists(static_cast<std::uint16_t>(number)));
  EXPECT_EQ(other.Data()[0], 0x33);
  // This segment belongs to the test, and isohost refused to take it over, so the test removes it.
  HostSegment::Remove(static_cast<std::uint16_t>(number));
}

TEST(IsohostTest, PlotOnlyWhenAskedOffATerminal) {
  TempDir folder;
  // The file carries the name that the child registers. Its single line of four numbers below the
  // first line is what the plot message counts as 1 segment in 1 path.
  WriteAll(folder / "Output01.DAT", " 1.0000000E+0000\r\n1.75 1.25 1.25 1.25\r\n");
  Program plain(Isohost({}, PokeScript(folder, WorkedExampleRegistration())), folder);
  ASSERT_EQ(plain.Wait(), 0);
  EXPECT_FALSE(Exists(folder / "contours.svg"));  // not a terminal: no plot unasked

  Program asked(Isohost({"--svg", "plot.svg", "--json", "r.json"}, PokeScript(folder, WorkedExampleRegistration())),
                folder);
  ASSERT_EQ(asked.Wait(), 0) << asked.Errors();
  EXPECT_NE(asked.Output().find("Plot written to plot.svg (1 level, 1 segment in 1 path).\n"),
            std::string::npos);
  EXPECT_NE(ReadAll(folder / "plot.svg").find("<svg "), std::string::npos);
  EXPECT_NE(ReadAll(folder / "r.json").find("\"plot\": \"plot.svg\""), std::string::npos);
}

TEST(IsohostTest, OutputThatCannotBeWrittenFailsTheRun) {
  const struct {
    const char* option;
    const char* errors;
  } cases[] = {
      {"--dump", "isohost: cannot write the segment to no/such/folder/out: No such file or directory\n"},
      {"--json", "isohost: cannot write the JSON report to no/such/folder/out: No such file or directory\n"},
      {"--svg", "isohost: cannot write the plot to no/such/folder/out: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    TempDir folder;
    WriteAll(folder / "Output01.DAT", " 1.0000000E+0000\r\n1.75 1.25 1.25 1.25\r\n");
    // A file must be registered for the --svg case to fail at all: with an empty list isohost
    // writes no plot and ends with 0. The text ends in "; ", so the exit commands can follow it
    // directly.
    const std::string registration = PokeScript(folder, WorkedExampleRegistration());
    Program isohost(Isohost({c.option, "no/such/folder/out"}, registration + "exit 0"), folder);
    EXPECT_EQ(isohost.Wait(), 1);
    EXPECT_EQ(isohost.Errors(), c.errors);
    // The child's own failure code wins over isohost's.
    Program failing(Isohost({c.option, "no/such/folder/out"}, registration + "exit 9"), folder);
    EXPECT_EQ(failing.Wait(), 9);
  }
}

// Every file isohost writes is put in place whole: a link at its name is
// replaced (what it led to untouched), a FIFO there is refused at once
// without waiting for a reader, and no temporary file is left either way.
TEST(IsohostTest, OutputFilesReplaceALinkAndRefuseAFifo) {
  const struct {
    const char* option;
    const char* what;
    const char* start;  // how the written file begins; the segment: none, its size
  } outputs[] = {
      {"--svg", "the plot", "<?xml"},
      {"--json", "the JSON report", "{"},
      {"--dump", "the segment", nullptr},
  };
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.option);
    TempDir folder;
    WriteAll(folder / "Output01.DAT", " 1.0000000E+0000\r\n1.75 1.25 1.25 1.25\r\n");
    WriteAll(folder / "victim.txt", "the victim's own\n");
    ASSERT_EQ(symlink("victim.txt", (folder / "out").c_str()), 0);
    const std::string registration = PokeScript(folder, WorkedExampleRegistration());
    Program linked(Isohost({o.option, "out"}, registration), folder);
    EXPECT_EQ(linked.Wait(), 0) << linked.Errors();
    // Writing through the link would have changed this file.
    EXPECT_EQ(ReadAll(folder / "victim.txt"), "the victim's own\n");
    struct stat status {};
    ASSERT_EQ(lstat((folder / "out").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    const std::string written = ReadAll(folder / "out");
    // The two text formats are known by how they begin; the dump is raw bytes, so its size is
    // checked instead.
    if (o.start != nullptr) {
      EXPECT_EQ(written.rfind(o.start, 0), 0u) << written.substr(0, 40);
    } else {
      EXPECT_EQ(written.size(), kSegmentSize);
    }

    // mkfifo fails on a name that exists, so the file from the first run has to go first.
    ASSERT_EQ(unlink((folder / "out").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "out").c_str(), 0600), 0);
    Program piped(Isohost({o.option, "out"}, registration), folder);
    // Opening a FIFO for writing normally blocks until a reader opens it, and none ever does here.
    // The limit turns such a hang into a failed test.
    EXPECT_EQ(piped.Wait(5000), 1) << "refused at once";
    EXPECT_EQ(piped.Errors(), std::string("isohost: cannot write ") + o.what + " to out: a FIFO, not a regular file\n");
    ASSERT_EQ(lstat((folder / "out").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO left as it was";
    for (const std::string& name : folder.Names()) {
      EXPECT_TRUE(name.find(".out.") == std::string::npos) << "a temporary left: " << name;
    }
  }
}

// A listed file that is a FIFO or a device, or a link to one, is named on
// standard error and passed over: the plot neither waits for a writer nor
// reads an endless file.
TEST(IsohostTest, PlotRefusesFilesThatAreNotRegular) {
  const struct {
    const char* what;
    std::function<void(const TempDir&)> make;
    const char* complaint;
  } cases[] = {
      {"a FIFO", [](const TempDir& f) { ASSERT_EQ(mkfifo((f / "Output01.DAT").c_str(), 0600), 0); },
       "isohost: Output01.DAT: a FIFO, not a level file\n"},
      {"a link to /dev/zero", [](const TempDir& f) { ASSERT_EQ(symlink("/dev/zero", (f / "Output01.DAT").c_str()), 0); },
       "isohost: Output01.DAT: a character device, not a level file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    // The ASSERT inside a case's lambda leaves just that lambda, so the run below goes ahead even
    // when the file could not be made.
    c.make(folder);
    Program isohost(Isohost({"--svg", "plot.svg"}, PokeScript(folder, WorkedExampleRegistration())), folder);
    // A file passed over does not fail the run: the plot is still written and counts its level,
    // with no segments in it.
    EXPECT_EQ(isohost.Wait(), 0);
    EXPECT_EQ(isohost.Errors(), c.complaint);
    EXPECT_NE(isohost.Output().find("Plot written to plot.svg (1 level, 0 segments in 0 paths).\n"),
              std::string::npos);
  }
}

TEST(IsohostTest, PlotAskedForWithNothingRegistered) {
  TempDir folder;
  Program isohost(Isohost({"--svg", "plot.svg"}, "exit 0"), folder);
  EXPECT_EQ(isohost.Wait(), 0);
  EXPECT_NE(isohost.Output().find("No level files registered: no plot written.\n"), std::string::npos);
  EXPECT_FALSE(Exists(folder / "plot.svg"));
}

// Without a command isohost starts the isoliner that lies beside it.
TEST(IsohostTest, DefaultChildIsTheIsolinerBesideIsohost) {
  TempDir folder;
  // The copy is started from the test's folder, so the isoliner beside it is the script written
  // below and not the real one.
  const std::string copy = folder / "isohost";
  ASSERT_EQ(std::system(("cp '" + BinPath("isohost") + "' '" + copy + "'").c_str()), 0);
  // The script records the path it was started by and its arguments, which should be 0 and the
  // segment number. Its exit code of 4 shows that the default child's code is handed on as well.
  WriteAll(folder / "isoliner", "#!/bin/sh\necho \"$0 $*\" > args\nexit 4\n");
  ASSERT_EQ(chmod((folder / "isoliner").c_str(), 0755), 0);
  const std::uint16_t number = FreeSegmentNumber();
  Program isohost({copy, "--segment", std::to_string(number)}, folder);
  EXPECT_EQ(isohost.Wait(), 4);
  EXPECT_EQ(ReadAll(folder / "args"), folder / "isoliner" + " 0 " + std::to_string(number) + "\n");
}

// ---------------------------------------------------------------------------
// On a terminal.

PtyOptions In(const TempDir& folder) {
  // The working folder has to be the test's own, since the child opens its poke files by relative
  // names.
  PtyOptions options;
  options.workDir = folder.Path();
  return options;
}

TEST(IsohostTerminalTest, TerminalSettingsPutBackAfterTheChild) {
  TempDir folder;
  // The child leaves the terminal raw and without echo, and does not restore it, so settings equal
  // to those at the start must be isohost's doing.
  PtyProgram isohost(Isohost({}, "stty raw -echo; exit 3"), In(folder));
  EXPECT_EQ(isohost.Wait(), 3);
  EXPECT_EQ(isohost.SettingsNow(), isohost.SettingsAtStart());
  EXPECT_NE(isohost.Output().find("isohost: the terminal settings were put back"), std::string::npos)
      << isohost.Output();
}

TEST(IsohostTerminalTest, UnchangedTerminalIsLeftAlone) {
  TempDir folder;
  PtyProgram isohost(Isohost({}, "exit 0"), In(folder));
  EXPECT_EQ(isohost.Wait(), 0);
  EXPECT_EQ(isohost.Output().find("terminal settings"), std::string::npos) << isohost.Output();
}

TEST(IsohostTerminalTest, PlotGoesToContoursSvgOnATerminal) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    bool plotted;
  } cases[] = {
      {"by default", {}, true},
      {"not with --no-svg", {"--no-svg"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    WriteAll(folder / "Output01.DAT", " 1.0000000E+0000\r\n1.75 1.25 1.25 1.25\r\n");
    PtyProgram isohost(Isohost(c.options, PokeScript(folder, WorkedExampleRegistration())), In(folder));
    EXPECT_EQ(isohost.Wait(), 0);
    EXPECT_EQ(Exists(folder / "contours.svg"), c.plotted);
    EXPECT_EQ(isohost.Output().find("Plot written to contours.svg") != std::string::npos, c.plotted)
        << isohost.Output();
  }
}

TEST(IsohostTerminalTest, NoPlotWithoutFilesEvenOnATerminal) {
  TempDir folder;
  PtyProgram isohost(Isohost({}, "exit 0"), In(folder));
  EXPECT_EQ(isohost.Wait(), 0);
  EXPECT_FALSE(Exists(folder / "contours.svg"));
}

// Ctrl-C and Ctrl-\\ on the terminal reach the child and isohost alike: the
// child decides how to end, isohost outlives it and removes the segment
// after it.
TEST(IsohostTerminalTest, TerminalSignalsLeaveTheEndToTheChild) {
  // The terminal itself turns these keys into SIGINT and SIGQUIT and sends them to its whole
  // foreground process group, so the child gets the signal without isohost's help.
  const struct {
    const char* key;
    const char* name;
  } cases[] = {{"\x03", "INT"}, {"\x1c", "QUIT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::uint16_t number = FreeSegmentNumber();
    // The trap counts signals. After the first one the script stays for another 0.2 s, so that a
    // second copy passed on by isohost would raise the count to 2 before it is written.
    const std::string script = std::string("n=0; trap 'n=$((n+1))' ") + c.name +
                               "; touch ready; while [ $n = 0 ]; do sleep 0.02; done; sleep 0.2; "
                               "echo $n > count; exit 50";
    PtyProgram isohost(Isohost({"--segment", std::to_string(number)}, script), In(folder));
    ASSERT_TRUE(WaitForFile(folder / "ready"));
    isohost.Type(c.key);
    EXPECT_EQ(isohost.Wait(), 50);
    EXPECT_EQ(ReadAll(folder / "count"), "1\n");
    EXPECT_FALSE(SegmentExists(number));
  }
}

// The state letter of process pid in /proc (R, S, T, ...), 0 when gone.
char StateOf(const std::string& pid) {
  // The line reads like "42 (sh) T 1 ...". The name in parentheses may itself hold spaces or a
  // ")", so the search is for the last one, here at index 6, and the state stands two further on,
  // at 8. Text without a ")" or too short gives 0.
  const std::string stat = ReadAll("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Looks every 10 ms, about 10 seconds in all, and returns false if the state was not seen by then.
// A state that lasts less than one pause can be missed.
bool WaitForState(const std::string& pid, char state) {
  for (int waited = 0; waited < 10000; waited += 10) {
    if (StateOf(pid) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A child that stops itself: isohost, a job of a shell with job control,
// stops too, so that the shell takes the terminal back; continued with
// `fg`, it continues the child and waits for its end. A child's SIGSTOP is
// followed with SIGTSTP (the shell's status 148).
TEST(IsohostTerminalTest, ChildStoppedOnItsOwnStopsTheJob) {
  const struct {
    const char* signal;
    int shellStatus;  // 128 + the signal isohost stopped with
  } cases[] = {{"STOP", 128 + SIGTSTP}, {"TSTP", 128 + SIGTSTP}, {"TTIN", 128 + SIGTTIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    TempDir folder;
    const std::uint16_t number = FreeSegmentNumber();
    // The echo runs only after the child has been continued, so its text in the output shows that
    // fg reached the child through isohost.
    const std::string script = std::string("kill -") + c.signal + " $$; echo continued; exit 7";
    PtyProgram shell(AsShellJob(Isohost({"--segment", std::to_string(number)}, script)), In(folder));
    ASSERT_TRUE(shell.WaitForText(" stopped " + std::to_string(c.shellStatus))) << shell.Screen();
    EXPECT_EQ(shell.ForegroundGroup(), shell.Pid()) << "the shell has the terminal back";
    EXPECT_TRUE(SegmentExists(number)) << "isohost waits, stopped";
    shell.Type("\n");  // the shell's line, then fg
    EXPECT_EQ(shell.Wait(), 7) << shell.Screen();
    // The terminal writes each newline as "\r\n". Finding the report directly behind the child's
    // line shows that isohost waited for the continued child to end.
    EXPECT_NE(shell.Output().find("continued\r\nsh ended with exit code 7."), std::string::npos) << shell.Screen();
    EXPECT_FALSE(SegmentExists(number));
  }
}

// Where nobody could continue isohost (its process group orphaned: here the
// leader of the terminal's session) it does not stop with its child; a
// SIGCONT sent to isohost alone continues the child.
TEST(IsohostTerminalTest, SigcontToIsohostContinuesItsStoppedChild) {
  TempDir folder;
  const std::uint16_t number = FreeSegmentNumber();
  PtyProgram isohost(Isohost({"--segment", std::to_string(number)}, "touch stopping; kill -STOP $$; exit 7"),
                     In(folder));
  ASSERT_TRUE(WaitForFile(folder / "stopping"));
  // Linux lists the children of a process's main thread here as numbers separated by spaces; atoi
  // takes the first, which is the shell isohost started.
  const std::string children = "/proc/" + std::to_string(isohost.Pid()) + "/task/" +
                               std::to_string(isohost.Pid()) + "/children";
  const std::string child = std::to_string(std::atoi(ReadAll(children).c_str()));
  ASSERT_TRUE(WaitForState(child, 'T'));  // a SIGCONT before the stop would be lost on it
  // Leaves isohost time to react to the stopped child, so that a wrong stop of its own would show
  // as T in the next check instead of S, sleeping.
  isohost.Settle(200);
  EXPECT_EQ(StateOf(std::to_string(isohost.Pid())), 'S') << "isohost waits, not stopped";
  isohost.Signal(SIGCONT);
  EXPECT_EQ(isohost.Wait(), 7) << isohost.Screen();
  EXPECT_FALSE(SegmentExists(number));
}

}  // namespace
