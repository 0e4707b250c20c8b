// Shared by the fuzz targets: invariant checks that abort, and a reader that
// splits the fuzzer's bytes into choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// A broken invariant names itself and aborts: libFuzzer reports a crash and
// saves the input, the replay test fails.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void FuzzCheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken invariant: %s\n", file, line, what);
  std::abort();
}

// The fuzzer's bytes taken from the front; past the end every byte is 0.
struct FuzzBytes {
  const std::uint8_t* data;
  std::size_t size;

  bool Empty() const { return size == 0; }
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // The next count bytes (fewer at the end) as text.
  std::string_view Text(std::size_t count) {
    if (count > size) count = size;
    const std::string_view text(reinterpret_cast<const char*>(data), count);
    data += count;
    size -= count;
    return text;
  }
  std::string_view Rest() { return Text(size); }
};
