/*
 * Finds two things in the guide's text, the shell line that writes the settings and the block that
 * shows the form, and takes the real form off a pseudo-terminal to compare with or replace that
 * block. Reading and replacing share one search, so both work on the same half-open range of
 * lines. The capture runs the settings command in a new folder first and then starts the host
 * there.
 */
#include "docs/test/guide_form.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "testing/terminal.h"

namespace {

constexpr char kFormMarker[] = "<!-- the form: tools/guide_pictures.sh writes the block below -->";
constexpr char kSettingsTarget[] = "> '$ISOL$.CFG'";
constexpr int kFormRows = 25;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// For a row of blanks only, find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole
// row is erased.
std::string WithoutTrailingBlanks(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// The first and last line index of the form block's contents: the lines
// between the ```text fence right after the marker and the closing fence.
bool FindFormBlock(const std::vector<std::string>& lines, std::size_t& first, std::size_t& last) {
  // The bound keeps lines[i + 1] in range, so a marker on the last line counts as missing.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != kFormMarker) continue;
    if (lines[i + 1] != "```text") return false;
    for (std::size_t j = i + 2; j < lines.size(); ++j) {
      if (lines[j] == "```") {
        first = i + 2;
        last = j;  // one past the contents
        return true;
      }
    }
    // Only the first marker counts: with no closing fence after it the search ends here, even if
    // another marker follows.
    return false;
  }
  return false;
}

}  // namespace

std::string GuideSettingsCommand(const std::string& guide) {
  bool inShell = false;
  for (const std::string& line : Lines(guide)) {
    if (line.rfind("```", 0) == 0) {
      // A fence line inside a shell block ends it, whatever follows the backquotes. Outside one,
      // only an exact "```sh" opens a block, so the plain fence that closes a text block leaves
      // inShell false.
      inShell = !inShell && line == "```sh";
      continue;
    }
    if (inShell && line.find(kSettingsTarget) != std::string::npos) return line;
  }
  return "";
}

std::optional<std::vector<std::string>> GuideFormBlock(const std::string& guide) {
  const std::vector<std::string> lines = Lines(guide);
  std::size_t first = 0, last = 0;
  if (!FindFormBlock(lines, first, last)) return std::nullopt;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                  lines.begin() + static_cast<std::ptrdiff_t>(last));
}

std::string WithFormBlock(const std::string& guide, const std::vector<std::string>& rows) {
  std::vector<std::string> lines = Lines(guide);
  std::size_t first = 0, last = 0;
  if (!FindFormBlock(lines, first, last)) return guide;
  // Erasing first keeps the index first valid for the insertion, also when the number of rows
  // changes. The iterators are made anew from the indexes because erase and insert can invalidate
  // old ones.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.begin() + static_cast<std::ptrdiff_t>(last));
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), rows.begin(), rows.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> CaptureForm(const std::string& binDir, const std::string& settingsCommand,
                                     std::string& problem) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/guide-form-XXXXXX";
  // mkdtemp writes the chosen name over the six X, so pattern has to be a writable array and is
  // read only afterwards.
  if (mkdtemp(pattern) == nullptr) {
    problem = "cannot make a folder under /tmp";
    return {};
  }
  const fs::path folder = pattern;
  std::vector<std::string> rows;
  {
    const PipedRun settings = RunPiped({"/bin/bash", "-c", settingsCommand}, "", {folder.string()});
    PtyOptions options;
    options.workDir = folder.string();
    PtyProgram host({binDir + "/isohost", "--no-svg"}, options);
    if (settings.exitCode != 0) {
      problem = "the settings command failed: " + settingsCommand;
    } else if (!host.WaitForText("Execute : No", 20000)) {
      problem = "the form did not show:\n" + host.Screen();
    } else {
      host.Settle();
      // Screen rows count from 1. They are all read before Escape is typed, while the form is
      // still up.
      for (int row = 1; row <= kFormRows; ++row) rows.push_back(WithoutTrailingBlanks(host.Row(row)));
      host.Type("\x1b");
      host.Wait(20000);
    }
  }
  // The host was destroyed at the end of the block above, so the folder goes only after that. A
  // failed removal does not change the result.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return rows;
}
