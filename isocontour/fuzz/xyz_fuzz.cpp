// The x y z reader on arbitrary bytes, the value column chosen by the first
// byte (a number, or the header name "z").
#include <cstdint>
#include <string>

#include "isocontour/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes bytes{data, size};
  ReadOptions options;
  const std::uint8_t choice = bytes.Byte();
  options.columns.value = std::to_string(1 + choice % 4);
  if (choice & 0x10) options.columns.value = "z";
  CheckRead(bytes.Rest(), "g.xyz", [&](const SourceFile& file, Grid& grid, std::string& error) {
    return ReadXyzFile(file, options, grid, error);
  });
  return 0;
}
