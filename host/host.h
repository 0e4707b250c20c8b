// The host's data segment: segment number N (0-65535) is the POSIX
// shared-memory object "/qurvex-seg-XXXX" (N as four upper-case hexadecimal
// digits) of 65536 bytes, created by the host with mode 0600.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kSegmentSize = 65536;

// "/qurvex-seg-" and the segment number as four upper-case hexadecimal digits.
std::string SegmentObjectName(std::uint16_t number);

// Where the host keeps the records it shares, as offsets in the segment; all
// numbers are little-endian.
// The signature: +0 a length byte and 8 characters, +9 the same, +18 one
// character; joined they read kHostSignature.
inline constexpr std::size_t kSignatureOffset = 0x2ECE;
inline constexpr char kHostSignature[] = " Qurvex ver. 5.31";
// The frame record: 16-bit words at +1, +9, +11, +13, +15.
inline constexpr std::size_t kFrameOffset = 0x3370;
// The file list: +0 the count (16-bit signed), then entry k (1 <= k <= 20) of
// kFileEntrySize bytes at +2 + kFileEntrySize * k.
inline constexpr std::size_t kFileListOffset = 0x42E8;
inline constexpr std::size_t kFileEntrySize = 679;
inline constexpr int kFileListCapacity = 20;
// The axis records: +0 minimum, +8 maximum (IEEE doubles), bytes +24, +25.
inline constexpr std::size_t kXAxisOffset = 0x8622;
inline constexpr std::size_t kYAxisOffset = 0x8622 + 139;
inline constexpr std::size_t kAxisRecordSize = 26;  // what the host reads of it

// Returns the offset of file list entry k; requires 1 <= k <= 20.
std::size_t FileEntryOffset(int k);

// Little-endian loads and stores on a segment of kSegmentSize bytes; each
// requires the value to lie wholly inside it (offset + width <= kSegmentSize).
std::uint16_t LoadWord(const std::uint8_t* segment, std::size_t offset);
void StoreWord(std::uint8_t* segment, std::size_t offset, std::uint16_t value);
double LoadDouble(const std::uint8_t* segment, std::size_t offset);
void StoreDouble(std::uint8_t* segment, std::size_t offset, double value);

// Writes the host signature at kSignatureOffset, as the host does at start.
void WriteHostSignature(std::uint8_t* segment);

// A mapping of one segment; unmapped on destruction.
class HostSegment {
 public:
  HostSegment() = default;
  HostSegment(const HostSegment&) = delete;
  HostSegment& operator=(const HostSegment&) = delete;
  HostSegment(HostSegment&& other) noexcept;
  HostSegment& operator=(HostSegment&& other) noexcept;
  ~HostSegment();

  // Maps the existing segment of that number read-write. False (and nothing
  // mapped) when the object is missing, smaller than kSegmentSize, or
  // cannot be mapped.
  bool Attach(std::uint16_t number);
  // Creates a fresh segment of that number (exclusive, mode 0600,
  // zero-filled, its memory reserved, so that no access to the mapping can
  // fail for want of room) and maps it. On failure nothing is left and errno
  // tells why (EEXIST: the number is taken; ENOSPC: no room for it; EFBIG: a
  // file size limit).
  bool Create(std::uint16_t number);
  // Creates a fresh segment under the first free number from first on,
  // wrapping past 65535; returns that number, or -1 when every number is
  // taken or creation fails for another reason (errno tells, and tried, when
  // given, the number that failed last).
  int CreateFree(std::uint16_t first, std::uint16_t* tried = nullptr);
  // Removes the name of the segment's object (the host does this when it is
  // done).
  static bool Remove(std::uint16_t number);

  // The object's size now, -1 when it cannot be told. Another process can
  // cut the object while it is mapped; then touching the mapping past the
  // new end raises SIGBUS, so this is checked before the mapping is used
  // after a wait.
  long long ObjectSize() const;
  // Copies the segment's bytes into out (kSegmentSize bytes) by reading the
  // object, not the mapping, so that an object cut short gives fewer bytes
  // rather than a fault. Returns the number of bytes copied.
  std::size_t CopyOut(std::uint8_t* out) const;

  bool IsMapped() const { return data_ != nullptr; }
  std::uint8_t* Data() { return data_; }
  const std::uint8_t* Data() const { return data_; }

 private:
  void Unmap();

  std::uint8_t* data_ = nullptr;
  int fd_ = -1;  // the object's descriptor, kept with the mapping
};
