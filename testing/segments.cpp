/*
 * Finds unused host segment numbers for tests, tells whether a segment exists, and reads the
 * registered file names out of a segment's image.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "testing/testing.h"

std::vector<std::uint16_t> FreeSegmentNumbers(int count) {
  std::vector<HostSegment> probes(static_cast<std::size_t>(count));
  std::vector<std::uint16_t> numbers;
  // Starting from the process id keeps tests that run side by side from trying the same numbers
  // first.
  std::uint16_t next = static_cast<std::uint16_t>(getpid() * 7 + 0x4000);
  for (HostSegment& probe : probes) {
    const int number = probe.CreateFree(next);
    EXPECT_GE(number, 0);
    numbers.push_back(static_cast<std::uint16_t>(number));
    next = static_cast<std::uint16_t>(number + 1);
  }
  // Removed only after the search, as segments still held keep a number from being found twice.
  for (const std::uint16_t number : numbers) HostSegment::Remove(number);
  return numbers;
}

std::uint16_t FreeSegmentNumber() { return FreeSegmentNumbers(1).front(); }

bool SegmentExists(std::uint16_t segment) {
  struct stat info;
  return stat(("/dev/shm" + SegmentObjectName(segment)).c_str(), &info) == 0;
}

std::vector<std::string> RegisteredNames(const std::vector<std::uint8_t>& image) {
  std::vector<std::string> names;
  if (image.size() != kSegmentSize) return names;
  const auto count = static_cast<std::int16_t>(LoadWord(image.data(), kFileListOffset));
  for (int k = 1; k <= count && k <= kFileListCapacity; ++k) {
    const std::size_t at = FileEntryOffset(k);
    // The entry starts with a length byte, and the characters follow it.
    names.emplace_back(reinterpret_cast<const char*>(image.data() + at + 1), image[at]);
  }
  return names;
}
