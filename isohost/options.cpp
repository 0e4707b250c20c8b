/*
 * Turns the command line into a HostOptions value and later builds the child's word list.
 * ParseOptions goes through the words from left to right and leaves its loop at the first error or
 * at --; an error comes back as text, which main prints with kUsage before it returns 2.
 * ChildCommand needs the segment number, so RunSession calls it once the segment exists.
 */
#include "isohost/options.h"

#include <charconv>
#include <string_view>

const char kUsage[] =
    "usage: isohost [--segment N] [--init FILE] [--json FILE] [--dump FILE]\n"
    "               [--svg FILE] [--no-svg] [--labels] [--screen FILE] [--version]\n"
    "               [-- command ...]\n"
    "Plays the host for isoliner: creates a fresh data segment holding the host\n"
    "signature and an empty file list, starts isoliner (by default the one beside\n"
    "isohost, as `isoliner 0 N`) on this terminal, waits for it and reports what\n"
    "it registered. The segment is removed at every end.\n"
    "  --segment N   use segment number N (decimal, 0-65535) instead of a free one\n"
    "  --init FILE   start the segment from FILE (exactly 65536 bytes)\n"
    "  --json FILE   write the report as JSON to FILE\n"
    "  --dump FILE   write the segment's 65536 bytes after the run to FILE\n"
    "  --svg FILE    plot the registered level files into FILE (SVG)\n"
    "  --no-svg      no plot (by default, on a terminal, the plot goes to contours.svg)\n"
    "  --labels      write the level values along the plot's lines\n"
    "  --screen FILE send the child's screen (its standard output) to FILE, so that\n"
    "                a standard output that is not a terminal keeps the report alone\n"
    "  --version     print isohost's version\n"
    "  -- command    start command instead; every {segment} in its words becomes N\n"
    "Ends with isoliner's exit code (128 + the signal's number when it was killed).\n";

namespace {

// from_chars takes no plus sign or leading blank, and the end check refuses leftovers, so '+5' and
// '12x' fail. The range is tested before the cast, which alone would turn 65536 into 0. segment is
// written only on success.
bool ParseSegmentNumber(std::string_view text, std::uint16_t& segment) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xFFFF) {
    return false;
  }
  segment = static_cast<std::uint16_t>(value);
  return true;
}

// The option's value: the next word. False when there is none.
bool TakeValue(int argc, const char* const* argv, int& i, std::string& value) {
  if (i + 1 >= argc) return false;
  // The next word is taken as it stands, even when it looks like an option: --json --dump names a
  // file --dump. Moving i keeps the caller's loop from reading the value again as an option.
  value = argv[++i];
  return true;
}

}  // namespace

OptionsParse ParseOptions(int argc, const char* const* argv) {
  OptionsParse result;
  HostOptions& o = result.options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    std::string value;
    if (word == "--") {
      // Words after -- go to the child unchecked, even those spelled like isohost's own options.
      // An empty list has to be an error, because ChildCommand reads it as the request for the
      // default isoliner.
      o.command.assign(argv + i + 1, argv + argc);
      if (o.command.empty()) result.error = "-- must be followed by a command";
      break;
    }
    if (word == "-h" || word == "--help") {
      o.help = true;
    } else if (word == "--version") {
      o.version = true;
    } else if (word == "--no-svg") {
      o.noSvg = true;
    } else if (word == "--labels") {
      o.lineLabels = true;
    } else if (word == "--segment" || word == "--init" || word == "--json" || word == "--dump" ||
               word == "--svg" || word == "--screen") {
      if (!TakeValue(argc, argv, i, value)) {
        result.error = std::string(word) + " needs a value";
        break;
      }
      std::uint16_t segment = 0;
      if (word == "--segment") {
        if (!ParseSegmentNumber(value, segment)) {
          result.error = "--segment takes a decimal number from 0 to 65535, not '" + value + "'";
          break;
        }
        o.segment = segment;
      }
      if (word == "--init") o.initFile = value;
      if (word == "--json") o.jsonFile = value;
      if (word == "--dump") o.dumpFile = value;
      if (word == "--svg") o.svgFile = value;
      if (word == "--screen") o.screenFile = value;
    } else {
      result.error = "unknown option '" + std::string(word) + "'";
      break;
    }
  }
  // Checked after the loop, so the two options clash in either order; an earlier error is kept.
  if (result.error.empty() && o.noSvg && !o.svgFile.empty()) {
    result.error = "--svg and --no-svg exclude each other";
  }
  return result;
}

std::vector<std::string> ChildCommand(const std::vector<std::string>& words,
                                      const std::string& isolinerPath, std::uint16_t segment) {
  const std::string number = std::to_string(segment);
  if (words.empty()) return {isolinerPath, "0", number};
  constexpr std::string_view kPlaceholder = "{segment}";
  std::vector<std::string> command = words;
  for (std::string& word : command) {
    // The search resumes behind the inserted number: with segment 7, a{segment}b{segment} becomes
    // a7b{segment} and the search goes on at index 2.
    for (std::size_t at = word.find(kPlaceholder); at != std::string::npos;
         at = word.find(kPlaceholder, at + number.size())) {
      word.replace(at, kPlaceholder.size(), number);
    }
  }
  return command;
}
