// The file calls as the programs make them: every one through the seam, an
// interruption (EINTR) made again, any other failure handed back at once
// with its errno, short writes continued.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "syscalls/syscalls.h"

namespace {

// What the scripted calls do, one entry a call: an errno to fail with, or 0
// for the system's own call; the system's own once the script is used up.
std::deque<int> gScript;
// Counts the calls that reach a scripted entry, whether they fail or go on to the system; a test
// sets it to 0 before the part it measures.
int gCalls = 0;

// Takes one entry off the script for each call. True means that the caller must return -1, with
// errno already set; a 0 entry is used up as well but lets the call through, so {EIO, 0} fails
// once and then succeeds.
bool ScriptedFailure() {
  ++gCalls;
  if (gScript.empty()) return false;
  const int error = gScript.front();
  gScript.pop_front();
  if (error == 0) return false;
  errno = error;
  return true;
}

// The entry Member of FileCalls replaced by its scripted form.
template <auto Member>
struct Scripted;
// Result and Args are deduced from the type of the table entry, so Call has exactly the signature
// that the entry needs and one template serves every member.
template <typename Result, typename... Args, Result (*FileCalls::*Member)(Args...)>
struct Scripted<Member> {
  static Result Call(Args... args) {
    if (ScriptedFailure()) return -1;
    // Taken from the system's table, not from the one in use: there the entry is Call itself, and
    // it would call itself without end.
    return (SystemFileCalls().*Member)(args...);
  }
  static void Install() { FileCallsInUse().*Member = &Call; }
};

// Gives each test its own folder with a ten-byte "file" in it; the sizes and the "0123" expected
// in Calls() rest on those bytes.
class FileCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, since mkdtemp writes the name it chose over the
    // X's.
    char pattern[] = "/tmp/file_calls_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    Write("file", "0123456789");
  }
  void TearDown() override {
    // Done here as well as in the tests, because a fatal assertion leaves a test before its own
    // restore and the next test would inherit the scripted entries.
    FileCallsInUse() = SystemFileCalls();
    gScript.clear();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Uses the system's calls directly, so that preparing a file neither uses up the script nor adds
  // to gCalls.
  void Write(const std::string& name, const std::string& bytes) const {
    const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::string dir_;
};

// A call of a Sys function on the test's folder; true when it did what the
// system's own call does.
struct Call {
  const char* what;
  void (*install)();
  std::function<bool(const std::string& dir)> made;
  int calls = 1;  // the system calls it makes
};

// Closes past the table, so the close is not counted. A negative fd is refused before ::close
// could overwrite the errno that the test still wants to see.
bool OpenedAndClosed(int fd) { return fd >= 0 && ::close(fd) == 0; }

// Each entry is made twice on the same folder, once after interruptions and once with a failure,
// so it must leave "file" in place for the next. The checks are chained with && so that a failed
// Sys function skips the calls after it that could change errno.
std::vector<Call> Calls() {
  // Captured by value in the entries, which are used after this function has returned.
  const auto file = [](const std::string& dir) { return dir + "/file"; };
  return {
      {"open", &Scripted<&FileCalls::open>::Install,
       [=](const std::string& dir) {
         // The c_str() picks the overload for a plain pointer; the next entry passes the
         // std::string and so goes through the check for byte 0.
         return OpenedAndClosed(SysOpen(file(dir).c_str(), O_RDONLY | O_CLOEXEC, 0));
       }},
      {"open of a name", &Scripted<&FileCalls::open>::Install,
       [=](const std::string& dir) {
         return OpenedAndClosed(SysOpen(file(dir), O_RDONLY | O_CLOEXEC, 0));
       }},
      {"read", &Scripted<&FileCalls::read>::Install,
       [=](const std::string& dir) {
         const int fd = ::open(file(dir).c_str(), O_RDONLY | O_CLOEXEC);
         char bytes[4];
         const bool read = SysRead(fd, bytes, sizeof bytes) == 4 && std::string(bytes, 4) == "0123";
         // The close stands first so that it happens even when the read failed.
         return OpenedAndClosed(fd) && read;
       }},
      {"fstat", &Scripted<&FileCalls::fstat>::Install,
       [=](const std::string& dir) {
         const int fd = ::open(file(dir).c_str(), O_RDONLY | O_CLOEXEC);
         struct stat status {};
         const bool done = SysFstat(fd, status) == 0 && status.st_size == 10;
         return OpenedAndClosed(fd) && done;
       }},
      {"stat", &Scripted<&FileCalls::stat>::Install,
       [=](const std::string& dir) {
         struct stat status {};
         return SysStat(file(dir), status) == 0 && status.st_size == 10;
       }},
      {"lstat", &Scripted<&FileCalls::lstat>::Install,
       [=](const std::string& dir) {
         struct stat status {};
         // The link must be seen as a link: following it would reach the regular "file" and
         // S_ISLNK would be false. After a scripted EIO the link stays until TearDown removes the
         // folder.
         return ::symlink("file", (dir + "/link").c_str()) == 0 && SysLstat(dir + "/link", status) == 0 &&
                S_ISLNK(status.st_mode) && ::unlink((dir + "/link").c_str()) == 0;
       }},
      {"fcntl (O_NONBLOCK cleared)", &Scripted<&FileCalls::fcntl>::Install,
       [=](const std::string& dir) {
         const int fd = ::open(file(dir).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         // SysClearNonBlocking makes two calls, F_GETFL and F_SETFL, hence the 2 below; the check
         // itself goes to the system uncounted.
         const bool done = SysClearNonBlocking(fd) == 0 && (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
         return OpenedAndClosed(fd) && done;
       },
       2},
      {"ftruncate", &Scripted<&FileCalls::ftruncate>::Install,
       [=](const std::string& dir) {
         const int fd = ::open(file(dir).c_str(), O_WRONLY | O_CLOEXEC);
         struct stat status {};
         // Leaves "file" 3 bytes long, so the entries that expect its ten bytes must come earlier
         // in the list.
         const bool done = SysTruncate(fd, 3) == 0 && ::fstat(fd, &status) == 0 && status.st_size == 3;
         return OpenedAndClosed(fd) && done;
       }},
      {"flock", &Scripted<&FileCalls::flock>::Install,
       [=](const std::string& dir) {
         const int fd = ::open(file(dir).c_str(), O_RDONLY | O_CLOEXEC);
         // A flock lock belongs to the open file, not to the process, so a second open is refused
         // even here; a dup of fd would share the lock.
         const int other = ::open(file(dir).c_str(), O_RDONLY | O_CLOEXEC);
         const bool done = SysLockExclusive(fd) == 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0;
         return OpenedAndClosed(other) && OpenedAndClosed(fd) && done;
       }},
      {"rename", &Scripted<&FileCalls::rename>::Install,
       [=](const std::string& dir) {
         // Renamed back at the end, since the later entries need "file" under its own name.
         return SysRename(file(dir).c_str(), (dir + "/renamed").c_str()) == 0 &&
                ::access((dir + "/renamed").c_str(), F_OK) == 0 && ::rename((dir + "/renamed").c_str(), file(dir).c_str()) == 0;
       }},
      {"unlink", &Scripted<&FileCalls::unlink>::Install,
       [=](const std::string& dir) {
         return OpenedAndClosed(::open((dir + "/gone").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) &&
                SysUnlink((dir + "/gone").c_str()) == 0 && ::access((dir + "/gone").c_str(), F_OK) != 0;
       }},
      {"access", &Scripted<&FileCalls::access>::Install,
       [=](const std::string& dir) { return SysAccess(file(dir).c_str(), R_OK) == 0; }},
  };
}

TEST_F(FileCallsTest, InterruptionsAreMadeAgainAndFailuresHandedBack) {
  for (const Call& call : Calls()) {
    SCOPED_TRACE(call.what);
    call.install();
    gScript = {EINTR, EINTR};
    gCalls = 0;
    EXPECT_TRUE(call.made(dir_)) << "made after two interruptions";
    // With the two interruptions, open comes to 3 calls and the fcntl entry to 4, both
    // interruptions falling on its F_GETFL.
    EXPECT_EQ(gCalls, 2 + call.calls);

    // The 0 would let a second attempt succeed, so a wrong retry would show both in the result and
    // in gCalls.
    gScript = {EIO, 0};
    gCalls = 0;
    errno = 0;
    EXPECT_FALSE(call.made(dir_));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(gCalls, 1) << "a failure is not tried again";
    gScript.clear();
    FileCallsInUse() = SystemFileCalls();
  }
}

// Writes: short ones continued, interrupted ones made again, a failure or a
// write of nothing ends it with what was written.
ssize_t ShortWrite(int fd, const void* buffer, std::size_t count) {
  if (ScriptedFailure()) return -1;
  // ScriptedFailure has already counted this call, so the first, third and every other odd call
  // writes at most 3 bytes and the even ones write all they are given. The pattern holds only if
  // gCalls starts at 0.
  if (gCalls % 2 == 1) return ::write(fd, buffer, count < 3 ? count : 3);
  return ::write(fd, buffer, count);
}
ssize_t WritesNothing(int, const void*, std::size_t) {
  ++gCalls;
  return 0;
}

TEST_F(FileCallsTest, WriteAllGoesOnAfterShortAndInterruptedWrites) {
  const std::string bytes = "abcdefghijklmnopqrstuvwxyz";
  const struct {
    const char* what;
    ssize_t (*write)(int, const void*, std::size_t);
    std::deque<int> script;
    std::size_t written;
    int error;
  } cases[] = {
      {"short and interrupted writes", &ShortWrite, {0, EINTR, 0, 0, EINTR}, 26, 0},
      {"the disk full after a short write", &ShortWrite, {0, ENOSPC}, 3, ENOSPC},
      {"a write of nothing", &WritesNothing, {}, 0, 0},  // errno as it was
  };
  // The first case runs as 3 bytes, an interruption, 3 bytes and the remaining 20, which makes 26
  // before the last EINTR is reached. The second writes 3 bytes and then fails with ENOSPC.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("out", "");
    const int fd = ::open(Path("out").c_str(), O_WRONLY | O_CLOEXEC);
    FileCallsInUse().write = c.write;
    gScript = c.script;
    gCalls = 0;
    errno = 0;
    EXPECT_EQ(SysWriteAll(fd, bytes.data(), bytes.size()), c.written);
    if (c.written < bytes.size()) {
      EXPECT_EQ(errno, c.error);
    }
    FileCallsInUse() = SystemFileCalls();
    ::close(fd);
    // Larger than the 26 bytes, so that anything written twice would show up in the comparison.
    char back[32] = {};
    const int in = ::open(Path("out").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(in, back, sizeof back);
    ::close(in);
    EXPECT_EQ(std::string(back, static_cast<std::size_t>(got)), bytes.substr(0, c.written));
  }
}

// A close is never made again: the descriptor is gone even when the close
// was interrupted, which therefore counts as done.
TEST_F(FileCallsTest, CloseIsNotMadeAgain) {
  Scripted<&FileCalls::close>::Install();
  for (const int error : {EINTR, EIO}) {
    SCOPED_TRACE(error);
    const int fd = ::open(Path("file").c_str(), O_RDONLY | O_CLOEXEC);
    gScript = {error};
    gCalls = 0;
    // Only EINTR counts as closed; EIO is reported as a failure.
    EXPECT_EQ(SysClose(fd), error == EINTR);
    EXPECT_EQ(gCalls, 1);
    ::close(fd);  // the scripted failure left it open
  }
}

// A name holding byte 0 names no file: nothing reaches the system.
TEST_F(FileCallsTest, ANameHoldingByteZeroNamesNoFile) {
  Scripted<&FileCalls::open>::Install();
  Scripted<&FileCalls::stat>::Install();
  Scripted<&FileCalls::lstat>::Install();
  // The part before the zero byte is the path of an existing file, so a name cut there would be
  // found and the calls would succeed. The byte is added as a std::string because a literal would
  // end at it.
  const std::string name = Path("file") + std::string(1, '\0') + "x";
  struct stat status {};
  gCalls = 0;
  errno = 0;
  EXPECT_EQ(SysOpen(name, O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(SysStat(name, status), -1);
  EXPECT_EQ(SysLstat(name, status), -1);
  EXPECT_EQ(errno, ENOENT);
  // The scripted entries count even with an empty script, so 0 shows that all three functions
  // returned before using the table.
  EXPECT_EQ(gCalls, 0);
}

}  // namespace
