// The host's data segment: segment number N (0-65535) is the POSIX
// shared-memory object "/qurvex-seg-XXXX" (N as four upper-case hexadecimal
// digits) of 65536 bytes, created by the host with mode 0600.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kSegmentSize = 65536;

std::string SegmentObjectName(std::uint16_t segment);

// A mapping of one segment; unmapped on destruction.
class HostSegment {
 public:
  HostSegment() = default;
  HostSegment(const HostSegment&) = delete;
  HostSegment& operator=(const HostSegment&) = delete;
  HostSegment(HostSegment&& other) noexcept;
  HostSegment& operator=(HostSegment&& other) noexcept;
  ~HostSegment();

  // Maps an existing segment read-write. False (and nothing mapped) when the
  // object is missing, smaller than kSegmentSize, or cannot be mapped.
  bool Attach(std::uint16_t segment);
  // Creates a fresh segment (exclusive, mode 0600, zero-filled) and maps it.
  bool Create(std::uint16_t segment);
  // Removes the object's name (the host does this when it is done).
  static bool Remove(std::uint16_t segment);

  bool IsMapped() const { return data_ != nullptr; }
  std::uint8_t* Data() { return data_; }
  const std::uint8_t* Data() const { return data_; }

 private:
  void Unmap();

  std::uint8_t* data_ = nullptr;
};
