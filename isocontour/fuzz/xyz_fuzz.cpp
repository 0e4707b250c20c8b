// The x y z reader on arbitrary bytes: it must end without a fault, take no
// more memory than the file's lines imply, and on success give a whole
// regular grid of stored values (NaN without data) in a frame a stored real
// holds; on failure a message that names the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "isocontour/readers.h"
#include "real6/stored_double.h"
#include "testing/fuzz.h"

namespace {

void CheckGrid(const Grid& grid, std::size_t bytes) {
  const GridFrame& frame = grid.frame;
  FUZZ_CHECK(frame.columns >= 2 && frame.rows >= 2);
  FUZZ_CHECK(grid.z.size() == static_cast<std::size_t>(frame.columns) * static_cast<std::size_t>(frame.rows));
  FUZZ_CHECK(grid.z.size() <= bytes);  // every node had a line of its own
  FUZZ_CHECK(frame.dx.bytes[0] != 0 && (frame.dx.bytes[5] & 0x80) == 0);
  FUZZ_CHECK(frame.dy.bytes[0] != 0 && (frame.dy.bytes[5] & 0x80) == 0);
  for (double v : grid.z) FUZZ_CHECK(std::isnan(v) || (StoredDouble(v) == v && InStoredRange(v)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes bytes{data, size};
  ReadOptions options;
  const std::uint8_t choice = bytes.Byte();
  options.columns.value = std::to_string(1 + choice % 4);
  if (choice & 0x10) options.columns.value = "z";
  const std::string_view text = bytes.Rest();
  SourceFile file;
  file.fd = memfd_create("xyz", MFD_CLOEXEC);
  FUZZ_CHECK(file.fd >= 0);
  FUZZ_CHECK(write(file.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  file.name = "g.xyz";
  file.size = text.size();
  Grid grid;
  std::string error;
  if (ReadXyzFile(file, options, grid, error)) {
    FUZZ_CHECK(error.empty());
    CheckGrid(grid, text.size());
  } else {
    FUZZ_CHECK(error.rfind("g.xyz", 0) == 0);
  }
  close(file.fd);
  return 0;
}
