// guide_form GUIDE: writes the settings form, as isohost beside this program
// shows it for the guide's own settings, into the guide's form block.
// tools/guide_pictures.sh runs it; the docs tests check the block.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "docs/test/guide_form.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: guide_form GUIDE.md\n", stderr);
    return 2;
  }
  const std::string name = argv[1];
  std::ostringstream text;
  text << std::ifstream(name, std::ios::binary).rdbuf();
  const std::string guide = text.str();
  const std::string command = GuideSettingsCommand(guide);
  if (command.empty() || !GuideFormBlock(guide)) {
    std::fprintf(stderr, "guide_form: %s has no settings command or no form block\n", name.c_str());
    return 1;
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string bin = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : argv[0];
  bin = bin.substr(0, bin.find_last_of('/'));
  std::string problem;
  const std::vector<std::string> rows = CaptureForm(bin, command, problem);
  if (rows.empty()) {
    std::fprintf(stderr, "guide_form: %s\n", problem.c_str());
    return 1;
  }
  // Written beside the guide and renamed over it: the guide is whole or untouched.
  const std::string temporary = name + ".guide_form." + std::to_string(getpid());
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << WithFormBlock(guide, rows);
  out.close();
  if (!out || std::rename(temporary.c_str(), name.c_str()) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "guide_form: cannot write %s\n", name.c_str());
    return 1;
  }
  return 0;
}
