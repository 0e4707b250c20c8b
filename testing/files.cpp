/*
 * Gives tests real files to work on: whole-file reads and writes, a polling wait, and a temporary
 * folder. TempDir makes its folder on construction, resolves names against it and removes the
 * whole tree on destruction.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/testing.h"

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes can be read back straight
// afterwards.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  // Counts only the sleeps: a timeout of 10 looks at 0, 5 and 10 and gives up after about 15 ms.
  for (int waited = 0; waited <= timeoutMs; waited += 5) {
    if (Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

namespace {

void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat info;
      // lstat does not follow links, so a link to a folder is unlinked itself and the folder's
      // contents stay.
      if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  // rmdir takes only an empty folder, hence after the children.
  rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/isoliner-test-XXXXXX";
  // No folder, no test: a path to fall back on could be removed at the end.
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder under /tmp");
  path_ = pattern;
}

TempDir::~TempDir() { RemoveTree(path_); }

void TempDir::Write(const std::string& name, const std::string& bytes) const { WriteAll(*this / name, bytes); }

std::string TempDir::Read(const std::string& name) const { return ReadAll(*this / name); }

bool TempDir::Exists(const std::string& name) const {
  struct stat info;
  // With lstat a dangling link counts as existing, unlike in the free Exists.
  return lstat((*this / name).c_str(), &info) == 0;
}

std::set<std::string> TempDir::Names() const {
  std::set<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}
