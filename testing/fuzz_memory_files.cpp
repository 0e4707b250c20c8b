// Files in memory behind the text files' system-call seam.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "syscalls/syscalls.h"
#include "testing/fuzz.h"

// Keeps a flat set of named byte strings and serves them to code that does its file work through
// the FileCalls table. UseMemoryFiles resets this shared state and puts the functions below into
// the table; LeaveMemoryFiles puts the system's calls back. Open hands out a descriptor that holds
// a name, a direction and an offset, and later calls look it up by number and reach the bytes by
// name. Expected failures set errno and return -1, while misuse of a descriptor fails a
// FUZZ_CHECK.
MemoryFiles gMemoryFiles;

namespace {

int Open(const char* path, int flags, mode_t) {
  MemoryFiles& m = gMemoryFiles;
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  // One flat folder: no name is empty or reaches into another folder.
  if (*path == '\0' || std::strchr(path, '/') != nullptr) {
    errno = ENOENT;
    return -1;
  }
  const bool exists = m.files.find(path) != m.files.end();
  if (exists && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    errno = EEXIST;
    return -1;
  }
  if (!exists && (flags & O_CREAT) == 0) {
    errno = ENOENT;
    return -1;
  }
  if (writing) {
    // An existing file opened for writing without O_TRUNC keeps its bytes, and Write then appends
    // to them.
    if ((flags & O_TRUNC) != 0 || !exists) m.files[path].clear();
    m.created.push_back(path);
  }
  const int fd = m.nextFd++;
  m.open[fd] = {path, writing, 0};
  return fd;
}

// A file's inode: a number of its own from the moment it is first seen.
ino_t InodeOf(const std::string& name) {
  MemoryFiles& m = gMemoryFiles;
  // try_emplace leaves a known name's number alone, so nextInode advances only when a number was
  // really given out.
  const auto [it, added] = m.inodes.try_emplace(name, m.nextInode);
  if (added) ++m.nextInode;
  return it->second;
}

// A number that is not open fails the check instead of giving EBADF, so a double close is caught
// too.
MemoryFiles::Descriptor& Find(int fd) {
  const auto it = gMemoryFiles.open.find(fd);
  FUZZ_CHECK(it != gMemoryFiles.open.end());
  return it->second;
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
  MemoryFiles& m = gMemoryFiles;
  MemoryFiles::Descriptor& d = Find(fd);
  FUZZ_CHECK(!d.writing);
  // Only the offset where a read starts counts: one that starts below failReadsFrom may run past
  // it.
  if (d.offset >= m.failReadsFrom) {
    m.readFailed = true;
    errno = EIO;
    return -1;
  }
  const std::string& bytes = m.files[d.name];
  // chunk forces short reads: with chunk 4, a file of 10 bytes asked for 100 at a time gives 4, 4,
  // 2, then 0 for the end.
  const std::size_t n = std::min({count, m.chunk, bytes.size() - d.offset});
  std::memcpy(buffer, bytes.data() + d.offset, n);
  d.offset += n;
  return static_cast<ssize_t>(n);
}

ssize_t Write(int fd, const void* buffer, std::size_t count) {
  MemoryFiles::Descriptor& d = Find(fd);
  FUZZ_CHECK(d.writing);
  gMemoryFiles.files[d.name].append(static_cast<const char*>(buffer), count);
  return static_cast<ssize_t>(count);
}

int Close(int fd) {
  Find(fd);
  gMemoryFiles.open.erase(fd);
  return 0;
}

// What fstat and stat tell of a file: a regular file, its inode, its size.
int StatusOf(const std::string& name, struct stat* status) {
  *status = {};
  status->st_mode = S_IFREG | 0644;
  status->st_ino = InodeOf(name);
  status->st_size = static_cast<off_t>(gMemoryFiles.files[name].size());
  return 0;
}

int Fstat(int fd, struct stat* status) { return StatusOf(Find(fd).name, status); }

int Stat(const char* path, struct stat* status) {
  // Checked first because StatusOf indexes the map, which would create a missing file.
  if (gMemoryFiles.files.count(path) == 0) {
    errno = ENOENT;
    return -1;
  }
  return StatusOf(path, status);
}

int Fcntl(int fd, int, int) {
  Find(fd);
  return 0;
}

int Ftruncate(int fd, off_t length) {
  const MemoryFiles::Descriptor& d = Find(fd);
  FUZZ_CHECK(d.writing);
  gMemoryFiles.files[d.name].resize(static_cast<std::size_t>(length));
  return 0;
}

int Flock(int fd, int) {
  Find(fd);
  return 0;
}

int Rename(const char* from, const char* to) {
  MemoryFiles& m = gMemoryFiles;
  const auto it = m.files.find(from);
  if (it == m.files.end()) {
    errno = ENOENT;
    return -1;
  }
  std::string bytes = std::move(it->second);
  m.files.erase(it);
  m.files[to] = std::move(bytes);
  // The inode moves with the file: if a has 1 and b has 2, renaming a to b leaves b with 1. A
  // source without a number leaves the target to get a new one when next asked.
  m.inodes.erase(to);
  if (const auto inode = m.inodes.find(from); inode != m.inodes.end()) {
    m.inodes[to] = inode->second;
    m.inodes.erase(inode);
  }
  return 0;
}

int Unlink(const char* path) {
  gMemoryFiles.inodes.erase(path);
  if (gMemoryFiles.files.erase(path) == 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

int Access(const char* path, int) {
  if (gMemoryFiles.files.count(path) == 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

}  // namespace

void UseMemoryFiles() {
  gMemoryFiles = MemoryFiles{};
  FileCalls calls = SystemFileCalls();
  calls.open = Open;
  calls.read = Read;
  calls.write = Write;
  calls.close = Close;
  calls.fstat = Fstat;
  calls.fcntl = Fcntl;
  calls.ftruncate = Ftruncate;
  calls.flock = Flock;
  calls.rename = Rename;
  calls.unlink = Unlink;
  calls.access = Access;
  calls.stat = Stat;
  calls.lstat = Stat;  // no links among the files in memory
  FileCallsInUse() = calls;
}

void LeaveMemoryFiles() {
  // Every descriptor must be closed by now, so a leaked one fails here.
  FUZZ_CHECK(gMemoryFiles.open.empty());
  FileCallsInUse() = SystemFileCalls();
}
