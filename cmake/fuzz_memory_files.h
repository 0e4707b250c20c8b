// Files in memory behind the text files' system-call seam, for the fuzz
// targets: no disk, reads in chunks of a chosen size (so that every refill
// boundary is met), a read that fails from a chosen offset on, and a record
// of every name created.
#pragma once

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

#include "cmake/fuzz_check.h"
#include "syscalls/syscalls.h"

struct MemoryFiles {
  struct Descriptor {
    std::string name;
    bool writing = false;
    std::size_t offset = 0;
  };

  std::map<std::string, std::string> files;
  std::vector<std::string> created;  // every name opened for writing, in order
  std::size_t chunk = SIZE_MAX;      // most bytes one read delivers
  std::size_t failReadsFrom = SIZE_MAX;  // a read starting at or after this offset fails
  bool readFailed = false;               // set by a failing read; the target clears it
  std::map<int, Descriptor> open;
  int nextFd = 1000;
  std::map<std::string, ino_t> inodes;  // of the names fstat or stat has met
  ino_t nextInode = 1;
};

inline MemoryFiles gMemoryFiles;

namespace memory_files {

inline int Open(const char* path, int flags, mode_t) {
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
    if ((flags & O_TRUNC) != 0 || !exists) m.files[path].clear();
    m.created.push_back(path);
  }
  const int fd = m.nextFd++;
  m.open[fd] = {path, writing, 0};
  return fd;
}

// A file's inode: a number of its own from the moment it is first seen.
inline ino_t InodeOf(const std::string& name) {
  MemoryFiles& m = gMemoryFiles;
  const auto [it, added] = m.inodes.try_emplace(name, m.nextInode);
  if (added) ++m.nextInode;
  return it->second;
}

inline MemoryFiles::Descriptor& Find(int fd) {
  const auto it = gMemoryFiles.open.find(fd);
  FUZZ_CHECK(it != gMemoryFiles.open.end());
  return it->second;
}

inline ssize_t Read(int fd, void* buffer, std::size_t count) {
  MemoryFiles& m = gMemoryFiles;
  MemoryFiles::Descriptor& d = Find(fd);
  FUZZ_CHECK(!d.writing);
  if (d.offset >= m.failReadsFrom) {
    m.readFailed = true;
    errno = EIO;
    return -1;
  }
  const std::string& bytes = m.files[d.name];
  const std::size_t n = std::min({count, m.chunk, bytes.size() - d.offset});
  std::memcpy(buffer, bytes.data() + d.offset, n);
  d.offset += n;
  return static_cast<ssize_t>(n);
}

inline ssize_t Write(int fd, const void* buffer, std::size_t count) {
  MemoryFiles::Descriptor& d = Find(fd);
  FUZZ_CHECK(d.writing);
  gMemoryFiles.files[d.name].append(static_cast<const char*>(buffer), count);
  return static_cast<ssize_t>(count);
}

inline int Close(int fd) {
  Find(fd);
  gMemoryFiles.open.erase(fd);
  return 0;
}

inline int Fstat(int fd, struct stat* status) {
  const MemoryFiles::Descriptor& d = Find(fd);
  *status = {};
  status->st_mode = S_IFREG | 0644;
  status->st_ino = InodeOf(d.name);
  status->st_size = static_cast<off_t>(gMemoryFiles.files[d.name].size());
  return 0;
}

inline int Stat(const char* path, struct stat* status) {
  if (gMemoryFiles.files.count(path) == 0) {
    errno = ENOENT;
    return -1;
  }
  *status = {};
  status->st_mode = S_IFREG | 0644;
  status->st_ino = InodeOf(path);
  status->st_size = static_cast<off_t>(gMemoryFiles.files[path].size());
  return 0;
}

inline int Fcntl(int fd, int, int) {
  Find(fd);
  return 0;
}

inline int Ftruncate(int fd, off_t length) {
  const MemoryFiles::Descriptor& d = Find(fd);
  FUZZ_CHECK(d.writing);
  gMemoryFiles.files[d.name].resize(static_cast<std::size_t>(length));
  return 0;
}

inline int Flock(int fd, int) {
  Find(fd);
  return 0;
}

inline int Rename(const char* from, const char* to) {
  MemoryFiles& m = gMemoryFiles;
  const auto it = m.files.find(from);
  if (it == m.files.end()) {
    errno = ENOENT;
    return -1;
  }
  std::string bytes = std::move(it->second);
  m.files.erase(it);
  m.files[to] = std::move(bytes);
  m.inodes.erase(to);
  if (const auto inode = m.inodes.find(from); inode != m.inodes.end()) {
    m.inodes[to] = inode->second;
    m.inodes.erase(inode);
  }
  return 0;
}

inline int Unlink(const char* path) {
  gMemoryFiles.inodes.erase(path);
  if (gMemoryFiles.files.erase(path) == 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

inline int Access(const char* path, int) {
  if (gMemoryFiles.files.count(path) == 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

}  // namespace memory_files

// Empties the files and routes the text files' system calls to them. Other
// descriptors (the console's) are not touched: the seam only serves files.
inline void UseMemoryFiles() {
  gMemoryFiles = MemoryFiles{};
  FileCalls calls = SystemFileCalls();
  calls.open = memory_files::Open;
  calls.read = memory_files::Read;
  calls.write = memory_files::Write;
  calls.close = memory_files::Close;
  calls.fstat = memory_files::Fstat;
  calls.fcntl = memory_files::Fcntl;
  calls.ftruncate = memory_files::Ftruncate;
  calls.flock = memory_files::Flock;
  calls.rename = memory_files::Rename;
  calls.unlink = memory_files::Unlink;
  calls.access = memory_files::Access;
  calls.stat = memory_files::Stat;
  FileCallsInUse() = calls;
}

// Puts the system's calls back; every file must have been closed.
inline void LeaveMemoryFiles() {
  FUZZ_CHECK(gMemoryFiles.open.empty());
  FileCallsInUse() = SystemFileCalls();
}
