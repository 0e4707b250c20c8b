/*
 * Formats doubles and reads the start of regular files with plain system calls. The reader checks
 * the file's kind on the open descriptor, so the file checked is the one read.
 */
#include "isocontour/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "syscalls/retry.h"

std::string ShortNumber(double value) {
  char text[32];
  // 32 characters suffice: the longest shortest form has 24, as in -2.2250738585072014e-308.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

bool ReadFileHead(const std::string& name, std::size_t limit, std::string& text, std::string& error) {
  // Non-blocking, so that a FIFO is found out instead of waited on.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = "cannot read " + name + ": not a regular file";
    close(fd);
    return false;
  }
  text.resize(std::min(limit, static_cast<std::size_t>(status.st_size)));
  std::size_t done = 0;
  for (;;) {
    if (done == limit) break;
    // A full buffer must grow before the next read, since a read of 0 bytes would look like the
    // end of the file.
    if (done == text.size()) text.resize(std::min(limit, text.size() + 65536));  // a file that grew
    const ssize_t n = RetryOnEintr([&] { return read(fd, text.data() + done, text.size() - done); });
    if (n < 0) {
      error = "cannot read " + name + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  close(fd);
  return true;
}
