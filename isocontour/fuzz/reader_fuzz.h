// What the readers' fuzz targets share: the fuzzer's bytes as a file in
// memory, read as a file on disk is, and what any read of them must give.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <string_view>

#include "isocontour/readers.h"
#include "real6/stored_double.h"
#include "testing/fuzz.h"

// Reads text as the file name through read(file, grid, error). It must end
// without a fault, take no more memory than the bytes can fill (every node
// needs a byte of its own), and on success give a whole grid of stored
// values (NaN without data) in a frame a stored real holds; on failure a
// message that names the file.
template <typename Read>
void CheckRead(std::string_view text, const char* name, Read read) {
  SourceFile file;
  file.fd = memfd_create(name, MFD_CLOEXEC);
  FUZZ_CHECK(file.fd >= 0);
  FUZZ_CHECK(write(file.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  file.name = name;
  file.size = text.size();
  Grid grid;
  std::string error;
  if (read(file, grid, error)) {
    FUZZ_CHECK(error.empty());
    const GridFrame& frame = grid.frame;
    FUZZ_CHECK(frame.columns >= 2 && frame.rows >= 2);
    FUZZ_CHECK(grid.z.size() == static_cast<std::size_t>(frame.columns) * static_cast<std::size_t>(frame.rows));
    FUZZ_CHECK(grid.z.size() <= text.size());
    FUZZ_CHECK(frame.dx.bytes[0] != 0 && (frame.dx.bytes[5] & 0x80) == 0);
    FUZZ_CHECK(frame.dy.bytes[0] != 0 && (frame.dy.bytes[5] & 0x80) == 0);
    for (double v : grid.z) FUZZ_CHECK(std::isnan(v) || (StoredDouble(v) == v && InStoredRange(v)));
  } else {
    FUZZ_CHECK(error.rfind(name, 0) == 0);
  }
  close(file.fd);
}
