// The ESRI ASCII grid reader on arbitrary bytes: the header's sizes are
// checked against the file before any memory is taken.
#include <cstdint>

#include "isocontour/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes bytes{data, size};
  CheckRead(bytes.Rest(), "g.asc",
            [](const SourceFile& file, Grid& grid, std::string& error) { return ReadEsriFile(file, grid, error); });
  return 0;
}
