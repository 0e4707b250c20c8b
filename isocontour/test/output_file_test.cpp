// Outputs written whole or not at all and never an input: the checks made
// before any work, the temporary renamed into place, and every way a write
// can fail (a full file system, a size limit, the seam's errors, a signal)
// leaving the earlier file as it was and no temporary behind.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isocontour/outputs.h"
#include "syscalls/syscalls.h"
#include "testing/testing.h"

namespace {

// Runs body in a child process and gives its exit code (128 + the signal
// that ended it): for what a test must not do to itself (a size limit, a
// mount namespace, a signal).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What writing name through an OutputFile ends with: the error ("" when
// committed).
std::string WriteWhole(const std::string& name, const std::string& bytes) {
  OutputFile file;
  std::string error;
  if (file.Open(name, error) && file.Write(bytes) && file.Commit(error)) return "";
  if (error.empty()) file.Commit(error);
  return error;
}

std::string Megabytes(int n) { return std::string(static_cast<std::size_t>(n) << 20, 'x'); }

TEST(CheckOutputs, RefusesWhatCannotOrMustNotBeWritten) {
  TempDir dir;
  dir.Write("hill.csv", "0 0 1\n");
  dir.Write("hill.prj", "PROJCS[...]");  // the sidecar a grid's CRS is read from
  ASSERT_EQ(link((dir / "hill.csv").c_str(), (dir / "hard.csv").c_str()), 0);
  ASSERT_EQ(symlink((dir / "hill.csv").c_str(), (dir / "soft.csv").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
  ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "to-folder").c_str()), 0);
  const std::vector<std::string> inputs = {dir / "hill.csv", dir / "hill.prj"};
  struct Case {
    std::vector<std::string> outputs;
    std::string error;  // "" when allowed
  };
  const Case cases[] = {
      {{dir / "out.geojson"}, ""},
      {{dir / "hill.csv"}, "cannot write " + (dir / "hill.csv") + ": it is an input"},
      // The input by another name: a hard link, a symbolic link, another spelling.
      {{dir / "hard.csv"}, "cannot write " + (dir / "hard.csv") + ": it is the input " + (dir / "hill.csv")},
      {{dir / "soft.csv"}, "cannot write " + (dir / "soft.csv") + ": it is the input " + (dir / "hill.csv")},
      {{dir / "folder/../hill.csv"},
       "cannot write " + (dir / "folder/../hill.csv") + ": it is the input " + (dir / "hill.csv")},
      // A Shapefile's .prj (or .dbf, .shx) put in place beside it.
      {{dir / "hill.shp"},
       "cannot write " + (dir / "hill.shp") + ": the file " + (dir / "hill.prj") + " it brings is the input " +
           (dir / "hill.prj")},
      {{dir / "hill.SHP"},
       "cannot write " + (dir / "hill.SHP") + ": the file " + (dir / "hill.prj") + " it brings is the input " +
           (dir / "hill.prj")},
      {{dir / "HILL.SHP"}, ""},  // its parts are HILL.prj or HILL.PRJ ...
      {{dir / "hill.gpkg"}, ""},
      // Found out by the name's status: an open would wait for a writer.
      {{dir / "fifo"}, "cannot write " + (dir / "fifo") + ": it is a named pipe, not a regular file"},
      {{"/dev/null"}, "cannot write /dev/null: it is a device, not a regular file"},
      {{dir / "folder"}, "cannot write " + (dir / "folder") + ": it is a folder"},
      // A link is replaced itself, but not one that leads to what could block or be no file.
      {{dir / "to-fifo"}, "cannot write " + (dir / "to-fifo") + ": it leads to a named pipe, not a regular file"},
      {{dir / "to-folder"}, "cannot write " + (dir / "to-folder") + ": it leads to a folder"},
      {{dir / "folder/"}, "cannot write " + (dir / "folder/") + ": it names a folder"},
      {{dir / "none/out.csv"}, "cannot write " + (dir / "none/out.csv") + ": there is no folder " + (dir / "none")},
      {{dir / "hill.csv/out.csv"},
       "cannot write " + (dir / "hill.csv/out.csv") + ": there is no folder " + (dir / "hill.csv")},
      {{""}, "an output with an empty name"},
      {{dir / std::string(300, 'n')}, "cannot write " + (dir / std::string(300, 'n')) + ": File name too long"},
      {{std::string("out\0.csv", 8)}, "cannot write " + std::string("out\0.csv", 8) + ": the name holds byte 0"},
      // One place named twice, whether or not it exists yet.
      {{dir / "a.csv", dir / "folder/../a.csv"},
       "cannot write " + (dir / "folder/../a.csv") + ": it is also the output " + (dir / "a.csv")},
      {{"-", dir / "a.csv", dir / "folder/../a.csv"},
       "cannot write " + (dir / "folder/../a.csv") + ": it is also the output " + (dir / "a.csv")},
      {{dir / "a.csv", dir / "b.csv", "-"}, ""},
      {{"-", "-"}, "only one output can be standard output (-)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputs.front());
    std::string error;
    EXPECT_EQ(CheckOutputs(c.outputs, inputs, error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(dir.Read("hill.csv"), "0 0 1\n");
  EXPECT_EQ(dir.Read("hill.prj"), "PROJCS[...]");
}

TEST(CheckOutputs, RefusesAFolderThatCannotBeWritten) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "locked").c_str(), 0500), 0);
  const std::string name = dir / "locked/out.csv";
  const std::string start = "cannot write " + name + ": the folder " + (dir / "locked") + " cannot be written ";
  if (geteuid() != 0) {
    std::string error;
    EXPECT_FALSE(CheckOutput(name, {}, error));
    EXPECT_EQ(error, start + "(Permission denied)");
    return;
  }
  // Root writes every folder of a file system that takes writes: a
  // read-only one, in a mount namespace of the child alone.
  const int code = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", (dir / "locked").c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0) {
      return 77;
    }
    std::string error;
    return !CheckOutput(name, {}, error) && error == start + "(Read-only file system)" ? 0 : 1;
  });
  if (code == 77) GTEST_SKIP() << "no right to mount a tmpfs in a mount namespace";
  EXPECT_EQ(code, 0);
}

TEST(OutputFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
  TempDir dir;
  dir.Write("out.csv", "earlier");
  ASSERT_EQ(chmod((dir / "out.csv").c_str(), 02640), 0);
  OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir / "out.csv", error)) << error;
  ASSERT_TRUE(file.Write("new ") && file.Write(Megabytes(2)));
  // Until the commit the earlier file stands and the new one is a temporary beside it.
  EXPECT_EQ(dir.Read("out.csv"), "earlier");
  EXPECT_EQ(dir.Names().size(), 2u);
  ASSERT_TRUE(file.Commit(error)) << error;
  EXPECT_EQ(dir.Read("out.csv"), "new " + Megabytes(2));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"out.csv"}));
  struct stat status {};
  ASSERT_EQ(stat((dir / "out.csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);  // without the set-group bit
}

TEST(OutputFile, ReplacesASymbolicLinkItselfNotItsTarget) {
  TempDir dir;
  dir.Write("victim", "precious");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "out.geojson").c_str()), 0);
  std::string error;
  ASSERT_TRUE(CheckOutput(dir / "out.geojson", {}, error)) << error;
  EXPECT_EQ(WriteWhole(dir / "out.geojson", "{}"), "");
  EXPECT_EQ(dir.Read("victim"), "precious");
  struct stat status {};
  ASSERT_EQ(lstat((dir / "out.geojson").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(dir.Read("out.geojson"), "{}");
}

TEST(OutputFile, LeftUncommittedLeavesTheEarlierFileAndNoTemporary) {
  TempDir dir;
  dir.Write("out.csv", "earlier");
  {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(dir / "out.csv", error));
    ASSERT_TRUE(file.Write(Megabytes(3)));
  }
  EXPECT_EQ(dir.Read("out.csv"), "earlier");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"out.csv"}));
}

// The file seam made to fail one call with an error number.
int gFailWith = 0;
bool gShortened = false;
ssize_t FailingWrite(int fd, const void* buffer, std::size_t count) {
  // A short write first: the rest must be retried before the failure shows.
  if (!gShortened && count > 1) {
    gShortened = true;
    return SystemFileCalls().write(fd, buffer, count / 2);
  }
  errno = gFailWith;
  return -1;
}
int FailingClose(int fd) {
  SystemFileCalls().close(fd);
  errno = gFailWith;
  return -1;
}
int FailingRename(const char*, const char*) {
  errno = gFailWith;
  return -1;
}

TEST(OutputFile, AFailedCallSaysWhyAndLeavesTheEarlierFile) {
  struct Case {
    const char* call;
    int error;
    void (*replace)(FileCalls&);
  };
  const Case cases[] = {
      {"write", ENOSPC, [](FileCalls& c) { c.write = FailingWrite; }},
      {"write", EDQUOT, [](FileCalls& c) { c.write = FailingWrite; }},
      {"close", EIO, [](FileCalls& c) { c.close = FailingClose; }},
      {"rename", EXDEV, [](FileCalls& c) { c.rename = FailingRename; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    TempDir dir;
    dir.Write("out.geojson", "earlier");
    gFailWith = c.error;
    gShortened = false;
    FileCalls& calls = FileCallsInUse();
    c.replace(calls);
    const std::string error = WriteWhole(dir / "out.geojson", Megabytes(2));
    calls = SystemFileCalls();
    EXPECT_EQ(error, "cannot write " + (dir / "out.geojson") + ": " + std::strerror(c.error));
    EXPECT_EQ(dir.Read("out.geojson"), "earlier");
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"out.geojson"}));
  }
}

TEST(OutputFile, AFullFileSystemLeavesTheEarlierFileWhole) {
  TempDir dir;
  // A 256 KiB tmpfs of its own, in a mount namespace of the child alone.
  const int code = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=256k") != 0) {
      return 77;
    }
    WriteAll(dir / "out.csv", "earlier");
    const std::string error = WriteWhole(dir / "out.csv", Megabytes(1));
    const bool whole = ReadAll(dir / "out.csv") == "earlier" && dir.Names().size() == 1;
    return error == "cannot write " + (dir / "out.csv") + ": No space left on device" && whole ? 0 : 1;
  });
  if (code == 77) GTEST_SKIP() << "no right to mount a tmpfs in a mount namespace";
  EXPECT_EQ(code, 0);
}

TEST(OutputFile, AFileSizeLimitLeavesTheEarlierFileWhole) {
  TempDir dir;
  dir.Write("out.csv", "earlier");
  const int code = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string error = WriteWhole(dir / "out.csv", Megabytes(1));
    return error == "cannot write " + (dir / "out.csv") + ": File too large" ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.Read("out.csv"), "earlier");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"out.csv"}));
}

TEST(OutputFile, RemoveTemporariesInASignalHandlerLeavesNoneBehind) {
  TempDir dir;
  dir.Write("a.csv", "earlier");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction action {};
    action.sa_handler = [](int) {
      RemoveTemporaries();
      _exit(143);
    };
    sigaction(SIGTERM, &action, nullptr);
    OutputFile a, b, committed;
    std::string error;
    const bool open = a.Open(dir / "a.csv", error) && b.Open(dir / "b.csv", error) && a.Write(Megabytes(2)) &&
                      committed.Open(dir / "c.csv", error) && committed.Write("kept") && committed.Commit(error);
    (void)!write(ready[1], open ? "y" : "n", 1);
    pause();
    _exit(1);
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(dir.Names().size(), 4u);  // a.csv, c.csv and the two temporaries
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.csv", "c.csv"}));
  EXPECT_EQ(dir.Read("a.csv"), "earlier");
  EXPECT_EQ(dir.Read("c.csv"), "kept");
}

TEST(OutputFile, StandardOutputOnAPipeIsWrittenDirectly) {
  // "-", and /dev/stdout when it is no regular file, are the stream itself:
  // nothing in /dev is replaced.
  for (const char* name : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(name);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int code = InChild([&] {
      dup2(pipeEnds[1], STDOUT_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
      std::string error;
      if (!CheckOutputs({name}, {}, error)) return 2;
      if (CheckOutputs({name, "-"}, {}, error) || error != "only one output can be standard output (-)") return 3;
      return WriteWhole(name, "to standard output") == "" ? 0 : 1;
    });
    close(pipeEnds[1]);
    char text[64] = {};
    const ssize_t n = read(pipeEnds[0], text, sizeof text);
    close(pipeEnds[0]);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0), "to standard output");
  }
  struct stat status {};
  ASSERT_EQ(lstat("/dev/stdout", &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

}  // namespace
