// The system calls behind HostSegment, reachable through one table so that
// tests can make any of them fail.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct SegmentSystemCalls {
  int (*shmOpen)(const char* name, int flags, mode_t mode);
  int (*shmUnlink)(const char* name);
  int (*fstat)(int fd, struct stat* status);
  int (*ftruncate)(int fd, off_t length);
  // posix_fallocate's convention: 0, or the error number (errno untouched).
  int (*fallocate)(int fd, off_t offset, off_t length);
  void* (*mmap)(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, std::size_t length);
  int (*close)(int fd);
};

// The calls in use; tests replace entries and put the table back with
// RealSegmentSystemCalls().
SegmentSystemCalls& SegmentCalls();
SegmentSystemCalls RealSegmentSystemCalls();
