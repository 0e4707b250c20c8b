// The command line of isohost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HostOptions {
  std::optional<std::uint16_t> segment;  // --segment N; else a free number
  std::string initFile;                  // --init FILE: the segment's first 65536 bytes
  std::string jsonFile;                  // --json FILE
  std::string dumpFile;                  // --dump FILE
  std::string svgFile;                   // --svg FILE
  std::string screenFile;                // --screen FILE: the child's standard output
  bool noSvg = false;                    // --no-svg
  bool lineLabels = false;               // --labels: level values along the plot's lines
  bool help = false;                     // -h, --help
  bool version = false;                  // --version
  std::vector<std::string> command;      // the words after --; empty: isoliner beside isohost
};

struct OptionsParse {
  HostOptions options;
  std::string error;  // empty when the command line is valid
};

// Reads argv[1..argc-1]; never exits.
OptionsParse ParseOptions(int argc, const char* const* argv);

// The usage text printed by --help and after a command line error.
extern const char kUsage[];

// The child's command line: the words with every "{segment}" inside them
// replaced by the segment number in decimal, or, without words,
// `isolinerPath 0 N`.
std::vector<std::string> ChildCommand(const std::vector<std::string>& words,
                                      const std::string& isolinerPath, std::uint16_t segment);
