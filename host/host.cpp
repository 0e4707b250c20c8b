#include "host/host.h"

#include <fcntl.h>
#include <signal.h>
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

#include "syscalls/syscalls.h"

namespace {

// Gives the object fd its kSegmentSize bytes: the size set, and the memory
// behind every page reserved now, so that a full /dev/shm is a failure here
// and not SIGBUS at the first write to the mapping. SIGXFSZ is ignored
// meanwhile: a file size limit below the segment's size is EFBIG, not the
// end of the program. False with errno on failure.
bool SizeSegment(int fd) {
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous);
  // A fresh object is empty; growing it fills it with zero bytes.
  bool sized = RetryOnEintr([&] { return SegmentCallsInUse().ftruncate(fd, kSegmentSize); }) == 0;
  if (sized) {
    // The error is returned, not set: set here for the retry and the caller.
    sized = RetryOnEintr([&] {
              const int error = SegmentCallsInUse().fallocate(fd, 0, kSegmentSize);
              if (error != 0) errno = error;
              return error == 0 ? 0 : -1;
            }) == 0;
  }
  const int failure = errno;
  sigaction(SIGXFSZ, &previous, nullptr);
  errno = failure;
  return sized;
}

// Maps the open object fd; nullptr on failure.
std::uint8_t* MapSegment(int fd) {
  void* address =
      SegmentCallsInUse().mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return address == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(address);
}

}  // namespace

std::string SegmentObjectName(std::uint16_t number) {
  char name[20];
  std::snprintf(name, sizeof name, "/qurvex-seg-%04X", static_cast<unsigned>(number));
  return name;
}

HostSegment::HostSegment(HostSegment&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), fd_(std::exchange(other.fd_, -1)) {}

HostSegment& HostSegment::operator=(HostSegment&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

HostSegment::~HostSegment() { Unmap(); }

void HostSegment::Unmap() {
  if (data_ != nullptr) SegmentCallsInUse().munmap(data_, kSegmentSize);
  if (fd_ >= 0) SegmentCallsInUse().close(fd_);
  data_ = nullptr;
  fd_ = -1;
}

long long HostSegment::ObjectSize() const {
  struct stat status {};
  if (fd_ < 0 || RetryOnEintr([&] { return SegmentCallsInUse().fstat(fd_, &status); }) != 0) return -1;
  return static_cast<long long>(status.st_size);
}

std::size_t HostSegment::CopyOut(std::uint8_t* out) const {
  std::size_t done = 0;
  while (fd_ >= 0 && done < kSegmentSize) {
    const ssize_t got = RetryOnEintr(
        [&] { return SegmentCallsInUse().pread(fd_, out + done, kSegmentSize - done, static_cast<off_t>(done)); });
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool HostSegment::Attach(std::uint16_t number) {
  Unmap();
  const std::string name = SegmentObjectName(number);
  const int fd = RetryOnEintr([&] { return SegmentCallsInUse().shmOpen(name.c_str(), O_RDWR, 0); });
  if (fd < 0) return false;
  struct stat status {};
  const bool bigEnough = RetryOnEintr([&] { return SegmentCallsInUse().fstat(fd, &status); }) == 0 &&
                         status.st_size >= static_cast<off_t>(kSegmentSize);
  if (bigEnough) data_ = MapSegment(fd);
  if (data_ == nullptr) {
    SegmentCallsInUse().close(fd);
  } else {
    fd_ = fd;  // kept to look at the object's size again later
  }
  return data_ != nullptr;
}

bool HostSegment::Create(std::uint16_t number) {
  Unmap();
  const std::string name = SegmentObjectName(number);
  const int fd = RetryOnEintr(
      [&] { return SegmentCallsInUse().shmOpen(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600); });
  if (fd < 0) return false;
  if (SizeSegment(fd)) data_ = MapSegment(fd);
  if (data_ != nullptr) {
    fd_ = fd;
    return true;
  }
  const int failure = errno;
  SegmentCallsInUse().close(fd);
  SegmentCallsInUse().shmUnlink(name.c_str());  // leave no half-made object
  errno = failure;
  return false;
}

int HostSegment::CreateFree(std::uint16_t first, std::uint16_t* tried) {
  for (std::uint32_t step = 0; step <= 0xFFFF; ++step) {
    const auto number = static_cast<std::uint16_t>(first + step);
    if (tried != nullptr) *tried = number;
    if (Create(number)) return number;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool HostSegment::Remove(std::uint16_t number) {
  return SegmentCallsInUse().shmUnlink(SegmentObjectName(number).c_str()) == 0;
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
