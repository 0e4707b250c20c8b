#include "syscalls/syscalls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

ssize_t ReadFile(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t WriteFile(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset) { return ::pread(fd, buffer, count, offset); }

constexpr TerminalCalls kSystemTerminalCalls = {ReadFile, WriteFile, ::poll, ::tcgetattr, ::tcsetattr};
constinit TerminalCalls terminalCalls = kSystemTerminalCalls;

constexpr SegmentCalls kSystemSegmentCalls = {::shm_open, ::shm_unlink, ::fstat,  ::ftruncate, ::posix_fallocate,
                                              ::mmap,     ::munmap,     ReadAt, ::close};
constinit SegmentCalls segmentCalls = kSystemSegmentCalls;

}  // namespace

TerminalCalls& TerminalCallsInUse() { return terminalCalls; }
TerminalCalls SystemTerminalCalls() { return kSystemTerminalCalls; }

SegmentCalls& SegmentCallsInUse() { return segmentCalls; }
SegmentCalls SystemSegmentCalls() { return kSystemSegmentCalls; }
