// isohost: plays the host plotting program for isoliner on this machine.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "isohost/options.h"
#include "isohost/registration.h"
#include "isohost/session.h"
#include "version.h"

namespace {

// The folder this program was started from, where isoliner lies beside it.
std::string OwnFolder(const char* argv0) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : argv0;
  const std::size_t slash = self.find_last_of('/');
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  const OptionsParse parsed = ParseOptions(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "isohost: %s\n%s", Printable(parsed.error).c_str(), kUsage);
    return 2;
  }
  if (parsed.options.help) {
    std::printf("isohost %s\n", kProjectVersion);
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("isohost %s\n", kProjectVersion);
    return 0;
  }
  return RunSession(parsed.options, OwnFolder(argv[0]));
}
