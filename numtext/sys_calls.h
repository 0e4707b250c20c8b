// The seam around the file system calls of the text files. Tests replace
// entries of gSysCalls to inject EINTR, short writes and failures (and put
// the originals back); the Sys* wrappers are the only callers and retry
// EINTR in one place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

struct SysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*fcntl)(int fd, int command, int argument);
  int (*ftruncate)(int fd, off_t length);
  int (*flock)(int fd, int operation);
};

// The calls in use; initially the system's own.
extern SysCalls gSysCalls;
// The system's own calls, for restoring gSysCalls.
SysCalls SystemCalls();

// Calls on names rather than descriptors, for a file replaced whole; a seam
// of their own, so that the calls above keep their shape.
struct SysNameCalls {
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*access)(const char* path, int mode);
  int (*stat)(const char* path, struct stat* status);  // following links
};
extern SysNameCalls gSysNameCalls;
SysNameCalls SystemNameCalls();

// Returns the descriptor, or -1 with errno set.
int SysOpen(const char* path, int flags, mode_t mode);
// The same for a name that may hold any bytes: one holding byte 0 would be
// cut there by the system and open some other file, so it names no file
// (-1, ENOENT).
int SysOpen(const std::string& name, int flags, mode_t mode);
// Returns the bytes read (0 at the end of the file), or -1 with errno set.
ssize_t SysRead(int fd, void* buffer, std::size_t count);
// Writes all count bytes, continuing after short writes; false when a write
// fails or writes nothing.
bool SysWriteAll(int fd, const void* buffer, std::size_t count);
// Closes fd, never retried (the descriptor is released even when close is
// interrupted, which therefore counts as success); false on failure.
bool SysClose(int fd);
// True when fd is a directory.
bool SysIsDirectory(int fd);
// Each returns 0, or -1 with errno set.
int SysFstat(int fd, struct stat& status);
int SysStat(const std::string& name, struct stat& status);  // a name holding byte 0: ENOENT
// Clears O_NONBLOCK, which an open sets so that it never waits.
int SysClearNonBlocking(int fd);
int SysTruncate(int fd, off_t length);
// An exclusive lock without waiting: -1 with EWOULDBLOCK when another open
// file holds one.
int SysLockExclusive(int fd);
// Each returns 0, or -1 with errno set.
int SysRename(const char* from, const char* to);
int SysUnlink(const char* path);
int SysAccess(const char* path, int mode);
