// The host's segment as isoliner finds it, prepared by the test: missing,
// too small, larger than needed, with a signature one byte off, and with a
// file list whose count is full, beyond full, negative or very large. The
// segment is filled with random bytes first, and after the real isoliner has
// run under isohost (--init, --dump) every byte outside the fields it is
// documented to write must be as it was; the fields it writes must hold
// exactly their values.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "testing/host_run.h"

namespace {

// A run of three levels over a grid of 4 x 3 nodes, frame 20 x 20 a node.
const std::string kJob = SettingsFile({{kInputFileLine, "grid.dat"},
                                       {kOutputFileLine, "Out"},
                                       {kGridsILine, "4"},
                                       {kGridsJLine, "3"},
                                       {kMinimumLine, " 5.00000000000000E-0001"},
                                       {kNumberOfLinesLine, "3"}});
const std::vector<std::string> kLevelNames = {"Out01.DAT", "Out02.DAT", "Out03.DAT"};

void PrepareJob(const TempDir& dir, const std::string& settings = kJob) {
  std::string grid;
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 4; ++i) grid += std::to_string(i * j % 3) + "\r\n";
  }
  dir.Write("grid.dat", grid);
  dir.Write("$ISOL$.CFG", settings);
}

using Image = std::vector<std::uint8_t>;

// Random bytes (the same every time), the host signature and a file list
// count.
Image HostImage(std::int16_t count) {
  Image image(kSegmentSize);
  std::mt19937 random(20240601);
  for (std::uint8_t& byte : image) byte = static_cast<std::uint8_t>(random());
  WriteHostSignature(image.data());
  StoreWord(image.data(), kFileListOffset, static_cast<std::uint16_t>(count));
  return image;
}

// The bytes isoliner may write: offset -> the value it must leave there.
using Writes = std::map<std::size_t, std::uint8_t>;

void ExpectWord(Writes& writes, std::size_t at, std::uint16_t value) {
  writes[at] = static_cast<std::uint8_t>(value);
  writes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void ExpectDouble(Writes& writes, std::size_t at, double value) {
  std::uint8_t bytes[8];
  StoreDouble(bytes, 0, value);
  for (std::size_t k = 0; k < 8; ++k) writes[at + k] = bytes[k];
}

// The file list after names were entered behind a count of before.
void ExpectEntries(Writes& writes, std::int16_t before, const std::vector<std::string>& names) {
  int count = before;
  for (const std::string& name : names) {
    if (count < 0 || count >= kFileListCapacity) break;
    ++count;
    const std::size_t at = FileEntryOffset(count);
    writes[at] = static_cast<std::uint8_t>(name.size());
    for (std::size_t k = 0; k < name.size(); ++k) writes[at + 1 + k] = static_cast<std::uint8_t>(name[k]);
    const std::pair<std::size_t, std::int16_t> words[] = {
        {80, 1},  {82, 3},  {84, 0},   {86, 0},   {88, 36}, {90, 0},   {92, 40},  {94, 0},  {96, 40},
        {98, 0},  {100, 1}, {106, -1}, {108, -1}, {110, 1}, {112, 0},  {114, -1}, {116, -1}, {149, 0},
    };
    for (const auto& [offset, value] : words) ExpectWord(writes, at + offset, static_cast<std::uint16_t>(value));
    writes[at + 148] = 0;
  }
  if (count != before) ExpectWord(writes, kFileListOffset, static_cast<std::uint16_t>(count));
}

// Axes of nodes 1 .. 4 and rows 1 .. 3 (origin 0, steps 1), frame 80 x 60
// at (200, 200).
void ExpectAxesAndFrame(Writes& writes) {
  ExpectDouble(writes, kXAxisOffset, 1.0);
  ExpectDouble(writes, kXAxisOffset + 8, 4.0);
  writes[kXAxisOffset + 24] = writes[kXAxisOffset + 25] = 1;
  ExpectDouble(writes, kYAxisOffset, 1.0);
  ExpectDouble(writes, kYAxisOffset + 8, 3.0);
  writes[kYAxisOffset + 24] = writes[kYAxisOffset + 25] = 1;
  ExpectWord(writes, kFrameOffset + 1, 1);
  ExpectWord(writes, kFrameOffset + 9, 200);
  ExpectWord(writes, kFrameOffset + 11, 200);
  ExpectWord(writes, kFrameOffset + 13, 80);
  ExpectWord(writes, kFrameOffset + 15, 60);
}

// Every byte of after is before's, but for writes, which hold their values.
void ExpectOnly(const Image& before, const Image& after, const Writes& writes) {
  ASSERT_EQ(after.size(), kSegmentSize) << "no segment dumped";
  int wrong = 0;
  for (std::size_t at = 0; at < kSegmentSize && wrong < 10; ++at) {
    const auto write = writes.find(at);
    const std::uint8_t want = write != writes.end() ? write->second : before[at];
    if (after[at] != want) {
      ++wrong;
      ADD_FAILURE() << "byte " << at << " (0x" << std::hex << at << std::dec << ") is " << int{after[at]}
                    << ", not " << int{want} << (write != writes.end() ? " (a written field)" : " (untouched)");
    }
  }
}

HostRun RunWithImage(const TempDir& dir, const Image& image, const std::string& keys = "Y\r") {
  dir.Write("init.bin", std::string(image.begin(), image.end()));
  HostSetup setup = Typing(keys);
  setup.hostOptions = "--init init.bin";
  return RunUnderHost(dir, setup);
}

TEST(FaultSegment, FileListCountsWriteOnlyTheDocumentedFields) {
  struct Case {
    const char* what;
    std::int16_t count;
    std::size_t entered;  // level files entered
  };
  const Case cases[] = {
      {"an empty list", 0, 3},
      {"two places left", 18, 2},
      {"one place left", 19, 1},
      {"a full list", 20, 0},
      {"a count of 21", 21, 0},
      {"the largest count", 32767, 0},
      {"a count of -1", -1, 0},
      {"the smallest count", -32768, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareJob(dir);
    const Image before = HostImage(c.count);
    const HostRun run = RunWithImage(dir, before);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_TRUE(run.segmentRemoved);
    Writes writes;
    ExpectEntries(writes, c.count, kLevelNames);
    ExpectAxesAndFrame(writes);
    ExpectOnly(before, run.segment, writes);
    // The level files are on disk whether or not the list had room.
    for (const std::string& name : kLevelNames) EXPECT_EQ(LevelFileDamage(dir.Read(name)), "") << name;
    const std::size_t listed = c.count >= 0 ? std::min<int>(c.count + c.entered, kFileListCapacity) : 0;
    EXPECT_EQ(RegisteredNames(run.segment).size(), listed);
  }
}

TEST(FaultSegment, WithoutCoordinateOnlyTheFileListIsWritten) {
  TempDir dir;
  PrepareJob(dir, SettingsFile({{kInputFileLine, "grid.dat"},
                                {kOutputFileLine, "Out"},
                                {kGridsILine, "4"},
                                {kGridsJLine, "3"},
                                {kNumberOfLinesLine, "3"},
                                {kCoordinateLine, "No"}}));
  const Image before = HostImage(5);
  const HostRun run = RunWithImage(dir, before);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  Writes writes;
  ExpectEntries(writes, 5, kLevelNames);
  ExpectOnly(before, run.segment, writes);
}

TEST(FaultSegment, ASignatureOffByOneByteIsNotTheHost) {
  // Each place the signature is read from: the two length bytes, a
  // character of each text and the last character.
  const std::size_t offsets[] = {0, 1, 8, 9, 17, 18};
  for (const std::size_t offset : offsets) {
    SCOPED_TRACE(offset);
    TempDir dir;
    PrepareJob(dir);
    Image before = HostImage(0);
    before[kSignatureOffset + offset] ^= 0x01;
    const HostRun run = RunWithImage(dir, before);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.segmentRemoved);
    ExpectOnly(before, run.segment, {});
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), kJob) << "the settings are neither read nor written";
    EXPECT_EQ(run.Row(1), "") << "nothing is shown";
    EXPECT_FALSE(dir.Exists("Out01.DAT"));
  }
}

// ---------------------------------------------------------------------------
// Segment objects of other sizes, made here, and isoliner started on them
// directly as `isoliner 0 N`.

class SegmentObject {
 public:
  SegmentObject(std::uint16_t number, std::size_t size) : name_(SegmentObjectName(number)), size_(size) {
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    if (size > 0) {
      void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      EXPECT_NE(memory, MAP_FAILED);
      memory_ = static_cast<std::uint8_t*>(memory);
    }
    close(fd);
  }
  ~SegmentObject() {
    if (memory_ != nullptr) munmap(memory_, size_);
    shm_unlink(name_.c_str());
  }
  std::uint8_t* Data() { return memory_; }
  Image Bytes() const { return Image(memory_, memory_ + size_); }

 private:
  std::string name_;
  std::size_t size_;
  std::uint8_t* memory_ = nullptr;
};

struct DirectRun {
  int exitCode;
  std::string output;
};

DirectRun RunIsoliner(const TempDir& dir, std::uint16_t segment) {
  const int code = RunScript(dir.Path(), "printf 'Y\\r\\r' | " + Quoted(BinPath("isoliner")) + " 0 " +
                                             std::to_string(segment) + " | cat > output");
  return {code, dir.Read("output")};
}

TEST(FaultSegment, ObjectsTooSmallAreNotBoundAndLargerOnesOnlyInTheirFirst65536Bytes) {
  struct Case {
    const char* what;
    std::size_t size;
    bool bound;
  };
  const Case cases[] = {
      {"an empty object", 0, false},
      {"one byte short", kSegmentSize - 1, false},
      {"one page more", kSegmentSize + 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareJob(dir);
    const std::uint16_t number = FreeSegmentNumber();
    SegmentObject object(number, c.size);
    Image before;
    if (c.size > 0) {
      // The host's image where it fits, random bytes behind it.
      const Image image = HostImage(0);
      std::mt19937 random(7);
      for (std::size_t at = 0; at < c.size; ++at) {
        object.Data()[at] = at < kSegmentSize ? image[at] : static_cast<std::uint8_t>(random());
      }
      before = object.Bytes();
    }
    const DirectRun run = RunIsoliner(dir, number);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(dir.Exists("Out01.DAT"), c.bound);
    if (!c.bound) {
      EXPECT_EQ(dir.Read("$ISOL$.CFG"), kJob);
      if (c.size > 0) {
        EXPECT_TRUE(object.Bytes() == before) << "an object not bound is not written";
      }
      continue;
    }
    const Image after = object.Bytes();
    EXPECT_TRUE(std::equal(after.begin() + kSegmentSize, after.end(), before.begin() + kSegmentSize))
        << "nothing is written beyond the segment's 65536 bytes";
    Writes writes;
    ExpectEntries(writes, 0, kLevelNames);
    ExpectAxesAndFrame(writes);
    ExpectOnly(Image(before.begin(), before.begin() + kSegmentSize),
               Image(after.begin(), after.begin() + kSegmentSize), writes);
  }
}

TEST(FaultSegment, NoSuchSegment) {
  TempDir dir;
  PrepareJob(dir);
  const std::uint16_t number = FreeSegmentNumber();
  const DirectRun run = RunIsoliner(dir, number);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dir.Read("$ISOL$.CFG"), kJob);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"$ISOL$.CFG", "grid.dat", "output"}));
  EXPECT_FALSE(SegmentExists(number)) << "isoliner makes no segment of its own";
}

// ---------------------------------------------------------------------------
// isohost ended by a signal at any moment of its life: before it has made
// the segment, while isoliner starts, in the form. Its segment never stays
// behind, and neither does a process.

TEST(FaultSegment, AHostEndedAtAnyMomentLeavesNoSegment) {
  AdoptOrphans();
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  const int delaysMs[] = {0, 1, 2, 5, 10, 20, 50, 100, 200};
  for (const int signal : signals) {
    for (const int delay : delaysMs) {
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delay) + " ms");
      TempDir dir;
      PrepareJob(dir);
      const std::uint16_t number = FreeSegmentNumber();
      int keys[2];
      ASSERT_EQ(pipe(keys), 0);  // held open: isoliner waits in the form
      const pid_t host = fork();
      if (host == 0) {
        dup2(keys[0], 0);
        const int output = open((dir / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(output, 1);
        dup2(output, 2);
        close(keys[1]);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        if (chdir(dir.Path().c_str()) != 0) _exit(126);
        execl(BinPath("isohost").c_str(), "isohost", "--no-svg", "--segment", std::to_string(number).c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
      }
      close(keys[0]);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      kill(host, signal);
      int status = 0;
      bool ended = false;
      for (int waited = 0; waited < 10000 && !ended; waited += 5) {
        ended = waitpid(host, &status, WNOHANG) == host;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      close(keys[1]);
      if (!ended) {
        kill(host, SIGKILL);
        waitpid(host, &status, 0);
      }
      EXPECT_TRUE(ended) << "isohost did not end";
      EXPECT_FALSE(SegmentExists(number));
      EXPECT_EQ(ProcessesLeftBehind(), std::vector<std::string>{});
      EXPECT_EQ(dir.Read("$ISOL$.CFG"), kJob);
    }
  }
}

}  // namespace
