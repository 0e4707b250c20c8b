/*
 * Opens the GDAL module at run time and hands out its function table. The running program's own
 * folder gives the two places tried, in order, and the outcome, good or bad, is kept for later
 * calls.
 */
#include "isocontour/gdal_module.h"

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::string ProgramFolder() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the length it returns.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string self = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "./";
  return self.substr(0, self.find_last_of('/'));
}

}  // namespace

const GdalModule* LoadGdalModule(std::string& error) {
  static const GdalModule* module = nullptr;
  static std::string failure;
  // A failed load is not tried again; after a good one failure is empty, which clears error.
  if (module || !failure.empty()) {
    error = failure;
    return module;
  }
  // Beside the program in the build, in ../lib/isoliner once installed.
  const std::string folder = ProgramFolder();
  for (const std::string& path : {folder + "/" + kGdalModuleFile, folder + "/../lib/isoliner/" + kGdalModuleFile}) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      failure = dlerror();
      continue;
    }
    const auto entry = reinterpret_cast<const GdalModule* (*)()>(dlsym(handle, kGdalModuleEntry));
    if (entry) {
      module = entry();
      failure.clear();
      return module;
    }
    failure = path + " has no " + kGdalModuleEntry;
  }
  failure = "cannot load the GDAL module: " + failure;
  error = failure;
  return nullptr;
}
