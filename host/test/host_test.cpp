/*
 * Runs HostSegment against real POSIX shared-memory objects and checks the byte layout that the
 * load, store and signature helpers produce. Tests in the fixture work mainly under one segment
 * number chosen in SetUp, and some replace entries of the process-wide table of system calls to
 * force errors, interruptions or short reads. Helpers that count or fail on a schedule keep their
 * state in namespace-level counters, so a test resets the counter it relies on before the call
 * under test. The layout tests at the end need no shared memory and use a zeroed array in place of
 * a segment.
 */
#include "host/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "syscalls/syscalls.h"
#include "testing/testing.h"

namespace {

// Puts the real system calls back whatever a test replaced.
class SegmentTest : public testing::Test {
 protected:
  void SetUp() override { segment_ = FreeSegmentNumber(); }
  void TearDown() override {
    // A test can stop at a failed ASSERT with replaced calls still in the table, which the next
    // test would then inherit. The unlink below goes straight to the system, and its result is
    // ignored because many tests have already removed the name.
    SegmentCallsInUse() = SystemSegmentCalls();
    shm_unlink(SegmentObjectName(segment_).c_str());
  }
  std::uint16_t segment_ = 0;
};

TEST(SegmentObjectNameTest, FourUpperCaseHexDigits) {
  const struct {
    std::uint16_t segment;
    const char* name;
  } cases[] = {
      {0, "/qurvex-seg-0000"},
      {0x10, "/qurvex-seg-0010"},
      {0xABCD, "/qurvex-seg-ABCD"},
      {0xFFFF, "/qurvex-seg-FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(SegmentObjectName(c.segment), c.name);
  }
}

TEST_F(SegmentTest, CreateAttachShareAndRemove) {
  HostSegment host;
  ASSERT_TRUE(host.Create(segment_));
  ASSERT_TRUE(host.IsMapped());
  struct stat status {};
  // On Linux the object appears as a file under /dev/shm, so its mode and size are checked without
  // relying on HostSegment. The object name supplies the slash between the two parts of the path.
  ASSERT_EQ(stat(("/dev/shm" + SegmentObjectName(segment_)).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_size, static_cast<off_t>(kSegmentSize));
  for (std::size_t i = 0; i < kSegmentSize; ++i) {
    if (host.Data()[i] != 0) FAIL() << "byte " << i << " of a fresh segment is not zero";
  }

  HostSegment child;
  ASSERT_TRUE(child.Attach(segment_));
  // The first and last bytes are written through one mapping and read through the other, which
  // shows that both ends of the 65536 bytes are shared.
  child.Data()[0] = 0x5A;
  child.Data()[kSegmentSize - 1] = 0xA5;
  EXPECT_EQ(host.Data()[0], 0x5A);
  EXPECT_EQ(host.Data()[kSegmentSize - 1], 0xA5);

  EXPECT_TRUE(HostSegment::Remove(segment_));
  EXPECT_FALSE(SegmentExists(segment_));
  EXPECT_FALSE(HostSegment::Remove(segment_));
  // Mappings outlive the name.
  host.Data()[1] = 7;
  EXPECT_EQ(child.Data()[1], 7);
}

TEST_F(SegmentTest, CreateRefusesAnExistingObjectAndLeavesItAlone) {
  HostSegment first;
  ASSERT_TRUE(first.Create(segment_));
  first.Data()[100] = 42;
  HostSegment second;
  // O_EXCL makes the open fail, so Create returns before the cleanup that unlinks a half-made
  // object. Were that cleanup reached here, it would remove the first owner's name.
  EXPECT_FALSE(second.Create(segment_));
  EXPECT_FALSE(second.IsMapped());
  EXPECT_TRUE(SegmentExists(segment_));
  EXPECT_EQ(first.Data()[100], 42);
}

TEST_F(SegmentTest, MissingObjectIsNotBound) {
  HostSegment host;
  EXPECT_FALSE(host.Attach(segment_));
  EXPECT_FALSE(host.IsMapped());
}

TEST_F(SegmentTest, ObjectSmallerThanTheSegmentIsNotBound) {
  const struct {
    off_t size;
    bool bound;
  } cases[] = {
      {0, false},
      {1, false},
      {static_cast<off_t>(kSegmentSize) - 1, false},
      {static_cast<off_t>(kSegmentSize), true},
      {static_cast<off_t>(kSegmentSize) + 4096, true},  // larger: the first 64 KiB are used
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string name = SegmentObjectName(segment_);
    // The object is made by hand because Create makes only full-sized ones. Sizes 65535 and 65536
    // lie on either side of the limit Attach checks.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
    HostSegment host;
    EXPECT_EQ(host.Attach(segment_), c.bound);
    EXPECT_EQ(host.IsMapped(), c.bound);
    // The next case opens the same name with O_EXCL and would fail if this object were still
    // there.
    shm_unlink(name.c_str());
  }
}

TEST_F(SegmentTest, FailedAttachLeavesNothingMappedEvenAfterAnEarlierOne) {
  HostSegment host;
  ASSERT_TRUE(host.Create(segment_));
  HostSegment other;
  ASSERT_TRUE(other.Attach(segment_));
  // Remove takes away only the name, so the other mapping stays valid until the next Attach, which
  // unmaps before it looks for the object.
  ASSERT_TRUE(HostSegment::Remove(segment_));
  EXPECT_FALSE(other.Attach(segment_));  // gone now: the old mapping is released too
  EXPECT_FALSE(other.IsMapped());
}

TEST_F(SegmentTest, MoveHandsTheMappingOver) {
  HostSegment host;
  ASSERT_TRUE(host.Create(segment_));
  std::uint8_t* data = host.Data();
  HostSegment moved(std::move(host));
  // Looking at a moved-from segment is well defined here: the move leaves a null pointer and
  // descriptor -1, so its destructor releases nothing and the mapping has a single owner.
  EXPECT_FALSE(host.IsMapped());
  EXPECT_EQ(moved.Data(), data);
  HostSegment assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(moved.IsMapped());
  EXPECT_EQ(assigned.Data(), data);
  assigned.Data()[0] = 1;  // still mapped
  EXPECT_EQ(data[0], 1);
}

// Failures injected through the seam. Every descriptor opened is closed and a
// half-made object is removed.
int openCount = 0;
int closeCount = 0;
int CountingOpen(const char* name, int flags, mode_t mode) {
  ++openCount;
  return shm_open(name, flags, mode);
}
int CountingClose(int fd) {
  ++closeCount;
  return close(fd);
}
// Failure has to be reported as MAP_FAILED, the value MapSegment compares with; a null pointer
// would not take the same path.
void* FailingMap(void*, std::size_t, int, int, int, off_t) {
  errno = ENOMEM;
  return MAP_FAILED;
}
int FailingTruncate(int, off_t) {
  errno = ENOSPC;
  return -1;
}
int fallocateCalls = 0;
// The first call returns EINTR and the second ENOSPC, so one Create meets both the retry and the
// final failure. With errno cleared, the ENOSPC the test expects can come only from SizeSegment
// copying the returned number into errno.
int InterruptedThenFullFallocate(int, off_t, off_t) {
  errno = 0;  // the error is returned, never left in errno
  return fallocateCalls++ == 0 ? EINTR : ENOSPC;
}
int FailingStat(int, struct stat*) {
  errno = EIO;
  return -1;
}
// Each call of the seam interrupted once (EINTR), then the system's own.
int interruptions = 0;
// The first call finds the counter at 0 and fails; the second finds 1 and lets the real call run,
// leaving 2. The counter is shared by all the wrappers, so only one of them may be in the table
// for that count to mean one retry.
bool Interrupted() {
  if (interruptions++ > 0) return false;
  errno = EINTR;
  return true;
}
int InterruptedOnceOpen(const char* name, int flags, mode_t mode) {
  return Interrupted() ? -1 : shm_open(name, flags, mode);
}
int InterruptedOnceTruncate(int fd, off_t length) { return Interrupted() ? -1 : ftruncate(fd, length); }
int InterruptedOnceStat(int fd, struct stat* status) { return Interrupted() ? -1 : fstat(fd, status); }

TEST_F(SegmentTest, InjectedFailuresLeaveNothingBehind) {
  const struct {
    const char* what;
    bool create;  // Create, else Attach on an existing object
    void (*inject)(SegmentCalls&);
    int error;  // errno after a failed Create
  } cases[] = {
      {"attach, mmap fails", false, [](SegmentCalls& c) { c.mmap = &FailingMap; }, 0},
      {"attach, fstat fails", false, [](SegmentCalls& c) { c.fstat = &FailingStat; }, 0},
      {"create, mmap fails", true, [](SegmentCalls& c) { c.mmap = &FailingMap; }, ENOMEM},
      {"create, ftruncate fails", true,
       [](SegmentCalls& c) { c.ftruncate = &FailingTruncate; }, ENOSPC},
      {"create, no room for its pages (posix_fallocate)", true,
       [](SegmentCalls& c) { c.fallocate = &InterruptedThenFullFallocate; }, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostSegment existing;
    if (!c.create) {
      // Made before the table is changed, so that this setup neither fails nor adds to the open
      // and close counts.
      ASSERT_TRUE(existing.Create(segment_));
    }
    openCount = closeCount = 0;
    SegmentCallsInUse().shmOpen = &CountingOpen;
    SegmentCallsInUse().close = &CountingClose;
    c.inject(SegmentCallsInUse());
    HostSegment host;
    fallocateCalls = 0;
    EXPECT_FALSE(c.create ? host.Create(segment_) : host.Attach(segment_));
    if (c.create) {
      // Create still has to close the descriptor and unlink the name after the failure, so this
      // also checks that the cleanup keeps the original errno.
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_FALSE(host.IsMapped());
    EXPECT_EQ(openCount, 1);
    EXPECT_EQ(closeCount, 1);
    // Attach never removes the host's object; a failed Create removes its own.
    EXPECT_EQ(SegmentExists(segment_), !c.create);
    SegmentCallsInUse() = SystemSegmentCalls();
    HostSegment::Remove(segment_);
  }
}

TEST_F(SegmentTest, AnObjectCutShortIsSeenAndCopiedOnlyAsFarAsItReaches) {
  HostSegment host;
  ASSERT_TRUE(host.Create(segment_));
  WriteHostSignature(host.Data());
  std::uint8_t copy[kSegmentSize];
  EXPECT_EQ(host.ObjectSize(), static_cast<long long>(kSegmentSize));
  ASSERT_EQ(host.CopyOut(copy), kSegmentSize);
  EXPECT_EQ(std::memcmp(copy, host.Data(), kSegmentSize), 0);
  // Another process cuts the object: the mapping beyond the end would fault.
  for (const off_t size : {off_t{kSignatureOffset + 4}, off_t{0}}) {
    SCOPED_TRACE(size);
    const int other = shm_open(SegmentObjectName(segment_).c_str(), O_RDWR, 0);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ftruncate(other, size), 0);
    close(other);
    // ObjectSize asks through the descriptor kept with the mapping, so it sees a cut made through
    // another descriptor.
    EXPECT_EQ(host.ObjectSize(), static_cast<long long>(size));
    // The earlier full copy left the signature in the buffer; overwriting it means that the check
    // below can pass only on bytes copied this time.
    std::memset(copy, 0xAA, sizeof copy);
    EXPECT_EQ(host.CopyOut(copy), static_cast<std::size_t>(size));
    if (size > 0) {
      // The object now ends 4 bytes past the signature's start, so the length byte and the first
      // characters survive; offset +1 holds the leading blank.
      EXPECT_EQ(copy[kSignatureOffset + 1], ' ');
    }
  }
}

// Every other read is interrupted, the rest are short.
int readsAt = 0;
// Calls 0, 2, 4 and so on fail, and the others deliver at most 1000 bytes. With full reads of
// 1000, 65536 bytes take 65 reads and a last one of 536, each after an interruption: 132 calls.
ssize_t InterruptedShortRead(int fd, void* buffer, std::size_t count, off_t offset) {
  if (readsAt++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return pread(fd, buffer, std::min<std::size_t>(count, 1000), offset);
}

TEST_F(SegmentTest, ACopyOutOfInterruptedAndShortReadsIsWhole) {
  HostSegment host;
  ASSERT_TRUE(host.Create(segment_));
  WriteHostSignature(host.Data());
  // The static buffer starts as zeros, like most of the segment, so a nonzero last byte is needed
  // to expose a copy that misses the end.
  host.Data()[kSegmentSize - 1] = 0x5A;
  SegmentCallsInUse().pread = &InterruptedShortRead;
  static std::uint8_t copy[kSegmentSize];
  readsAt = 0;
  EXPECT_EQ(host.CopyOut(copy), kSegmentSize);
  EXPECT_GT(readsAt, 2) << "read through the seam";
  SegmentCallsInUse() = SystemSegmentCalls();
  EXPECT_EQ(std::memcmp(copy, host.Data(), kSegmentSize), 0);
}

TEST_F(SegmentTest, CreateFreeSkipsTakenNumbers) {
  HostSegment first;
  ASSERT_TRUE(first.Create(segment_));
  HostSegment next;
  // The neighbouring number may already belong to someone else. It is then equally taken for
  // CreateFree, but this test must not remove it, hence the flag.
  const bool nextWasFree = next.Create(static_cast<std::uint16_t>(segment_ + 1));
  HostSegment fresh;
  const int number = fresh.CreateFree(segment_);
  ASSERT_GE(number, 0);
  EXPECT_NE(number, segment_);
  if (nextWasFree) {
    EXPECT_NE(number, segment_ + 1);
  }
  EXPECT_TRUE(fresh.IsMapped());
  EXPECT_TRUE(SegmentExists(static_cast<std::uint16_t>(number)));
  HostSegment::Remove(static_cast<std::uint16_t>(number));
  if (nextWasFree) HostSegment::Remove(static_cast<std::uint16_t>(segment_ + 1));
}

TEST_F(SegmentTest, CreateFreeWrapsPastTheLastNumber) {
  HostSegment last;
  const bool lastWasFree = last.Create(0xFFFF);  // else someone else holds it: taken all the same
  HostSegment fresh;
  // The first try meets a taken number, and the next, 65535 + 1, becomes 0 when cast to 16 bits.
  // The result is therefore below 0xFFFF, though not necessarily 0, since low numbers can be taken
  // too.
  const int number = fresh.CreateFree(0xFFFF);
  EXPECT_GE(number, 0);
  EXPECT_LT(number, 0xFFFF);
  HostSegment::Remove(static_cast<std::uint16_t>(number));
  if (lastWasFree) HostSegment::Remove(0xFFFF);
}

int FailingOpen(const char*, int, mode_t) {
  ++openCount;
  errno = EACCES;
  return -1;
}

TEST_F(SegmentTest, CreateFreeStopsAtAFailureOtherThanATakenNumber) {
  openCount = 0;
  SegmentCallsInUse().shmOpen = &FailingOpen;
  HostSegment host;
  EXPECT_EQ(host.CreateFree(segment_), -1);
  EXPECT_EQ(errno, EACCES);
  // A single open shows that the search ended at once instead of trying the remaining numbers with
  // the same error.
  EXPECT_EQ(openCount, 1);
}

TEST_F(SegmentTest, InterruptedCallsAreRepeated) {
  const struct {
    const char* what;
    void (*inject)(SegmentCalls&);
    bool create;  // Create, else Attach to an object made before
  } cases[] = {
      {"create, shm_open", [](SegmentCalls& c) { c.shmOpen = &InterruptedOnceOpen; }, true},
      {"create, ftruncate", [](SegmentCalls& c) { c.ftruncate = &InterruptedOnceTruncate; }, true},
      {"attach, shm_open", [](SegmentCalls& c) { c.shmOpen = &InterruptedOnceOpen; }, false},
      {"attach, fstat", [](SegmentCalls& c) { c.fstat = &InterruptedOnceStat; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostSegment existing;
    if (!c.create) {
      ASSERT_TRUE(existing.Create(segment_));
    }
    c.inject(SegmentCallsInUse());
    interruptions = 0;
    HostSegment host;
    EXPECT_TRUE(c.create ? host.Create(segment_) : host.Attach(segment_));
    EXPECT_EQ(interruptions, 2) << "interrupted, then made again";
    SegmentCallsInUse() = SystemSegmentCalls();
    EXPECT_TRUE(host.IsMapped());
    // Installed only now, because ObjectSize makes its own fstat call and has to repeat it
    // independently of the call tested above.
    SegmentCallsInUse().fstat = &InterruptedOnceStat;
    interruptions = 0;
    EXPECT_EQ(host.ObjectSize(), static_cast<long long>(kSegmentSize));
    EXPECT_EQ(interruptions, 2);
    SegmentCallsInUse() = SystemSegmentCalls();
    // Assigning an empty segment unmaps the target and closes its descriptor, after the real calls
    // are back in the table.
    host = HostSegment();
    existing = HostSegment();
    HostSegment::Remove(segment_);
  }
}

}  // namespace

namespace {

TEST(SegmentLayoutTest, LittleEndianWordsAndDoubles) {
  std::uint8_t segment[kSegmentSize] = {};
  StoreWord(segment, 1, 0xBEEF);  // odd offsets are fine: the host packs its records
  EXPECT_EQ(segment[1], 0xEF);
  EXPECT_EQ(segment[2], 0xBE);
  EXPECT_EQ(LoadWord(segment, 1), 0xBEEF);
  // Offset 65534 is the last one a word fits at: offset + 2 equals kSegmentSize exactly, which the
  // assertion still allows.
  StoreWord(segment, kSegmentSize - 2, 0x0102);
  EXPECT_EQ(segment[kSegmentSize - 2], 0x02);
  EXPECT_EQ(segment[kSegmentSize - 1], 0x01);

  StoreDouble(segment, 100, 1.0);  // 3FF0000000000000h
  const std::uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(std::memcmp(segment + 100, one, 8), 0);
  // An odd offset and a negative value: the doubles are moved byte by byte, so neither alignment
  // nor the sign bit in the last byte matters.
  StoreDouble(segment, 201, -2.5);
  EXPECT_EQ(LoadDouble(segment, 201), -2.5);
}

TEST(SegmentLayoutTest, FileEntriesFollowTheCount) {
  // Entry 1 starts a whole entry size after the count, at 17128 + 2 + 679 = 17809, not directly
  // behind it. Entry 20 starts at 30710 and ends at 31389, well inside the segment.
  EXPECT_EQ(FileEntryOffset(1), 0x42E8u + 2 + 679);
  EXPECT_EQ(FileEntryOffset(20), 0x42E8u + 2 + 679 * 20);
  EXPECT_LE(FileEntryOffset(20) + kFileEntrySize, kSegmentSize);
}

TEST(SegmentLayoutTest, SignatureBytes) {
  std::uint8_t segment[kSegmentSize] = {};
  WriteHostSignature(segment);
  const char expected[] = "\x08 Qurvex \x08ver. 5.31";
  // The 19 bytes are 1 + 8 + 1 + 8 + 1: two texts, each behind its length byte, and a final
  // character without one. The checks after it look for stray bytes on either side.
  EXPECT_EQ(std::memcmp(segment + 0x2ECE, expected, 19), 0);
  EXPECT_EQ(segment[0x2ECE - 1], 0);
  EXPECT_EQ(segment[0x2ECE + 19], 0);
}

}  // namespace
