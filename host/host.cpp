#include "host/host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/system_calls.h"

SegmentSystemCalls RealSegmentSystemCalls() {
  return {&::shm_open, &::shm_unlink, &::fstat, &::ftruncate, &::mmap, &::munmap, &::close};
}

SegmentSystemCalls& SegmentCalls() {
  static SegmentSystemCalls calls = RealSegmentSystemCalls();
  return calls;
}

namespace {

// Repeats a call that a signal interrupted; the one place EINTR is handled.
template <typename Call>
int RetryInterrupted(Call call) {
  int result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Maps the open object fd; nullptr on failure.
std::uint8_t* MapSegment(int fd) {
  void* address =
      SegmentCalls().mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return address == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(address);
}

}  // namespace

std::string SegmentObjectName(std::uint16_t segment) {
  char name[20];
  std::snprintf(name, sizeof name, "/qurvex-seg-%04X", static_cast<unsigned>(segment));
  return name;
}

HostSegment::HostSegment(HostSegment&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)) {}

HostSegment& HostSegment::operator=(HostSegment&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

HostSegment::~HostSegment() { Unmap(); }

void HostSegment::Unmap() {
  if (data_ != nullptr) SegmentCalls().munmap(data_, kSegmentSize);
  data_ = nullptr;
}

bool HostSegment::Attach(std::uint16_t segment) {
  Unmap();
  const std::string name = SegmentObjectName(segment);
  const int fd = RetryInterrupted([&] { return SegmentCalls().shmOpen(name.c_str(), O_RDWR, 0); });
  if (fd < 0) return false;
  struct stat status {};
  const bool bigEnough = SegmentCalls().fstat(fd, &status) == 0 &&
                         status.st_size >= static_cast<off_t>(kSegmentSize);
  if (bigEnough) data_ = MapSegment(fd);
  SegmentCalls().close(fd);  // the mapping stays valid without the descriptor
  return data_ != nullptr;
}

bool HostSegment::Create(std::uint16_t segment) {
  Unmap();
  const std::string name = SegmentObjectName(segment);
  const int fd = RetryInterrupted(
      [&] { return SegmentCalls().shmOpen(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600); });
  if (fd < 0) return false;
  // A fresh object is empty; growing it fills it with zero bytes.
  if (RetryInterrupted([&] { return SegmentCalls().ftruncate(fd, kSegmentSize); }) == 0) {
    data_ = MapSegment(fd);
  }
  const int failure = errno;
  SegmentCalls().close(fd);
  if (data_ == nullptr) SegmentCalls().shmUnlink(name.c_str());  // leave no half-made object
  errno = failure;
  return data_ != nullptr;
}

int HostSegment::CreateFree(std::uint16_t first) {
  for (std::uint32_t step = 0; step <= 0xFFFF; ++step) {
    const auto segment = static_cast<std::uint16_t>(first + step);
    if (Create(segment)) return segment;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool HostSegment::Remove(std::uint16_t segment) {
  return SegmentCalls().shmUnlink(SegmentObjectName(segment).c_str()) == 0;
}

std::size_t FileEntryOffset(int k) {
  assert(k >= 1 && k <= kFileListCapacity);
  return kFileListOffset + 2 + kFileEntrySize * static_cast<std::size_t>(k);
}

std::uint16_t LoadWord(const std::uint8_t* segment, std::size_t offset) {
  assert(offset + 2 <= kSegmentSize);
  return static_cast<std::uint16_t>(segment[offset] | segment[offset + 1] << 8);
}

void StoreWord(std::uint8_t* segment, std::size_t offset, std::uint16_t value) {
  assert(offset + 2 <= kSegmentSize);
  segment[offset] = static_cast<std::uint8_t>(value);
  segment[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

double LoadDouble(const std::uint8_t* segment, std::size_t offset) {
  assert(offset + 8 <= kSegmentSize);
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | segment[offset + i];
  return std::bit_cast<double>(bits);
}

void StoreDouble(std::uint8_t* segment, std::size_t offset, double value) {
  assert(offset + 8 <= kSegmentSize);
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i, bits >>= 8) segment[offset + i] = static_cast<std::uint8_t>(bits);
}

void WriteHostSignature(std::uint8_t* segment) {
  // " Qurvex " + "ver. 5.3" + "1": two texts of 8 with their length bytes,
  // then one character.
  const std::string_view signature = kHostSignature;
  std::uint8_t* at = segment + kSignatureOffset;
  at[0] = 8;
  std::memcpy(at + 1, signature.data(), 8);
  at[9] = 8;
  std::memcpy(at + 10, signature.data() + 8, 8);
  at[18] = static_cast<std::uint8_t>(signature[16]);
}
