// The settings file as lines, shared by the file and form tests.
#pragma once

#include <string>
#include <vector>

// The lines joined, each ended by CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The file with every field at its default.
inline const std::vector<std::string> kDefaultLines = {
    "Input.dat", "Output", "1", "0", "100", "100",
    " 0.00000000000000E+0000", " 0.00000000000000E+0000", " 1.00000000000000E+0000",
    " 1.00000000000000E+0000", " 0.00000000000000E+0000", " 1.00000000000000E+0000",
    "10", "200", "200", "20", "20", "No", "Yes",
};
