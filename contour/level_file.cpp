/*
 * Finds a file's last line feed by reading backwards from the end in chunks, then truncates just
 * after it.
 */
#include "contour/level_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Where the file must end: one past its last line feed, or 0.
off_t CompleteLength(int fd, off_t size) {
  char chunk[4096];
  off_t end = size;
  while (end > 0) {
    // A 5000-byte file is read as bytes 904 to 4999, then 0 to 903 if no line feed turned up.
    const off_t start = end > static_cast<off_t>(sizeof chunk) ? end - static_cast<off_t>(sizeof chunk) : 0;
    const ssize_t got = pread(fd, chunk, static_cast<std::size_t>(end - start), start);
    if (got < 0 && errno == EINTR) continue;
    if (got != end - start) return size;  // unreadable: leave the file as it is
    for (off_t k = got; k > 0; --k) {
      if (chunk[k - 1] == '\n') return start + k;
    }
    end = start;
  }
  return 0;
}

}  // namespace

void CutToLastCompleteLine(const std::string& name, int sameFileAs) {
  // O_NONBLOCK keeps the open from waiting on a device before S_ISREG can rule it out.
  const int fd = open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  struct stat held;
  // Device and inode are compared on the open descriptors, so a later rename cannot change which
  // file is cut.
  const bool same = sameFileAs < 0 || (fstat(sameFileAs, &held) == 0 && fstat(fd, &info) == 0 &&
                                       held.st_dev == info.st_dev && held.st_ino == info.st_ino);
  if (same && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t length = CompleteLength(fd, info.st_size);
    if (length < info.st_size) {
      while (ftruncate(fd, length) != 0 && errno == EINTR) {
      }
    }
  }
  close(fd);
}
