#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "isocontour/outputs.h"
#include "syscalls/syscalls.h"

namespace {

// Written out in pieces of this size: few system calls, little memory.
constexpr std::size_t kWriteSize = 1 << 20;

// The temporaries not yet committed, for RemoveTemporaries in a signal
// handler: fixed slots of plain bytes and lock-free states, nothing that
// allocates. A slot is claimed (kFilling) before its path is copied in and
// seen by the handler only once kReady.
// More than are ever open at once (a batch of 48 level files, the GIS
// outputs, the map's two); pages never touched cost nothing.
constexpr int kSlots = 128;
enum SlotState : int { kFree, kFilling, kReady };
struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
TemporarySlot gTemporaries[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// -1 when every slot is taken or the path is too long: the file is then
// still written whole, only a signal could leave its temporary behind.
int RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int k = 0; k < kSlots; ++k) {
    int expected = kFree;
    if (gTemporaries[k].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(gTemporaries[k].path, path.c_str(), path.size() + 1);
      gTemporaries[k].state.store(kReady);
      return k;
    }
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot >= 0) gTemporaries[slot].state.store(kFree);
}

std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string BaseOf(const std::string& name) { return name.substr(name.find_last_of('/') + 1); }

std::string Failure(const std::string& name, const std::string& reason) {
  return "cannot write " + (name == kStandardOutput ? std::string("standard output") : name) + ": " + reason;
}

bool StatusOf(const std::string& name, struct stat& status) { return SysStat(name, status) == 0; }

bool LinkStatusOf(const std::string& name, struct stat& status) {
  if (name.find('\0') != std::string::npos) return false;
  return RetryOnEintr([&] { return ::lstat(name.c_str(), &status); }) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The standard stream (1 or 2) a name leads to when that is no regular
// file (/dev/stdout on a pipe or a terminal), else -1: such a name is
// written as the stream itself, never replaced.
int StreamNamed(const std::string& name) {
  if (name == kStandardOutput) return STDOUT_FILENO;
  struct stat target {};
  if (!StatusOf(name, target) || S_ISREG(target.st_mode)) return -1;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    if (SysFstat(fd, stream) == 0 && SameFile(stream, target)) return fd;
  }
  return -1;
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "no regular file";
}

// Where an output's name lies: its folder's identity and its own name
// there, the same for two spellings of one place whether or not it exists.
struct Place {
  std::string name;  // as given
  struct stat folder {};
  std::string base;
  bool Is(const Place& other) const { return SameFile(folder, other.folder) && base == other.base; }
};

// The files a GIS format makes beside the one named, all put in place with
// it: name.shp brings name.shx, name.dbf, name.prj and name.cpg.
std::vector<std::string> PartsOf(const std::string& name) {
  static const struct {
    const char* extension;
    std::vector<const char*> parts;
  } kFormats[] = {
      {"shp", {"shx", "dbf", "prj", "cpg", "qix"}},
      {"gml", {"xsd"}},
      {"tab", {"dat", "id", "map"}},
  };
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < name.size() - BaseOf(name).size()) return {};
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Both cases: a driver may follow the case of the name or keep its own.
  std::vector<std::string> parts;
  for (const auto& format : kFormats) {
    if (extension != format.extension) continue;
    for (const char* part : format.parts) {
      std::string upper = part;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      parts.push_back(name.substr(0, dot + 1) + part);
      parts.push_back(name.substr(0, dot + 1) + upper);
    }
  }
  return parts;
}

// The input name leads to, "" when it leads to none of them.
std::string InputAt(const std::string& name, const std::vector<std::string>& inputs) {
  struct stat target {};
  if (!StatusOf(name, target)) return "";
  for (const std::string& input : inputs) {
    struct stat in {};
    if (input != kStandardOutput && StatusOf(input, in) && SameFile(in, target)) return input;
  }
  return "";
}

}  // namespace

bool CheckOutput(const std::string& name, const std::vector<std::string>& inputs, std::string& error) {
  if (name.empty()) {
    error = "an output with an empty name";
    return false;
  }
  if (name.find('\0') != std::string::npos) {
    error = Failure(name, "the name holds byte 0");
    return false;
  }
  if (name.back() == '/' || BaseOf(name) == "." || BaseOf(name) == "..") {
    error = Failure(name, "it names a folder");
    return false;
  }
  if (StreamNamed(name) >= 0) return true;
  // A link is replaced itself, unless it leads to what is no regular file:
  // that is refused as the file itself would be.
  struct stat own {};
  struct stat target {};
  const bool exists = LinkStatusOf(name, own);
  // A name too long or a loop of links is found out now, not after the work.
  if (!exists && errno != ENOENT && errno != ENOTDIR) {
    error = Failure(name, std::strerror(errno));
    return false;
  }
  const bool leads = StatusOf(name, target);
  if (exists && !S_ISREG(own.st_mode) && !S_ISLNK(own.st_mode)) {
    error = Failure(name, "it is " + KindOf(own.st_mode));
    return false;
  }
  if (exists && S_ISLNK(own.st_mode) && leads && !S_ISREG(target.st_mode)) {
    error = Failure(name, "it leads to " + KindOf(target.st_mode));
    return false;
  }
  if (const std::string input = InputAt(name, inputs); !input.empty()) {
    error = Failure(name, input == name ? "it is an input" : "it is the input " + input);
    return false;
  }
  for (const std::string& part : PartsOf(name)) {
    if (const std::string input = InputAt(part, inputs); !input.empty()) {
      error = Failure(name, "the file " + part + " it brings is the input " + input);
      return false;
    }
  }
  const std::string folder = FolderOf(name);
  struct stat place {};
  if (!StatusOf(folder, place) || !S_ISDIR(place.st_mode)) {
    error = Failure(name, "there is no folder " + folder);
    return false;
  }
  if (SysAccess(folder.c_str(), W_OK | X_OK) != 0) {
    error = Failure(name, "the folder " + folder + " cannot be written (" + std::strerror(errno) + ")");
    return false;
  }
  return true;
}

bool CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                  std::string& error) {
  std::vector<Place> places;
  bool streams[3] = {};
  for (const std::string& name : outputs) {
    if (!CheckOutput(name, inputs, error)) return false;
    const int stream = StreamNamed(name);
    if (stream >= 0) {
      if (streams[stream]) {
        error = stream == STDOUT_FILENO ? "only one output can be standard output (-)"
                                        : "only one output can be standard error";
        return false;
      }
      streams[stream] = true;
      continue;
    }
    Place here;
    here.name = name;
    here.base = BaseOf(name);
    StatusOf(FolderOf(name), here.folder);  // CheckOutput found it
    for (const Place& place : places) {
      if (place.Is(here)) {
        error = Failure(name, "it is also the output " + place.name);
        return false;
      }
    }
    places.push_back(here);
  }
  return true;
}

void RemoveTemporaries() {
  for (TemporarySlot& slot : gTemporaries) {
    if (slot.state.load() == kReady) ::unlink(slot.path);
  }
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& name, std::string& error) {
  Discard();
  name_ = name;
  error_ = 0;
  direct_ = false;
  buffer_.clear();
  const int stream = StreamNamed(name);
  if (stream >= 0) {
    fd_ = stream;
    direct_ = true;
    return true;
  }
  // Unique to this process and call; O_EXCL still settles a clash with a
  // name someone else made, by trying the next.
  static std::atomic<unsigned> counter{0};
  const std::string base = BaseOf(name).substr(0, 120);  // the whole name stays within NAME_MAX
  const std::string prefix = name.substr(0, name.size() - BaseOf(name).size()) + "." + base + ".isocontour-" +
                             std::to_string(getpid()) + "-";
  // A file replaced keeps its permissions (a private file stays private),
  // never a set-user or set-group bit.
  struct stat earlier {};
  const bool replaces = LinkStatusOf(name, earlier) && S_ISREG(earlier.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = prefix + std::to_string(counter.fetch_add(1));
    slot_ = RegisterTemporary(temporary_);  // before the open: a signal right after it removes the file
    fd_ = SysOpen(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      if (replaces) ::fchmod(fd_, earlier.st_mode & 0777);
      return true;
    }
    const int reason = errno;
    ForgetTemporary(slot_);
    slot_ = -1;
    if (reason != EEXIST) {
      temporary_.clear();
      error = Failure(name, std::strerror(reason));
      return false;
    }
  }
  temporary_.clear();
  error = Failure(name, "no temporary name is free in its folder");
  return false;
}

bool OutputFile::Flush() {
  if (error_ == 0 && !buffer_.empty()) {
    errno = 0;
    if (SysWriteAll(fd_, buffer_.data(), buffer_.size()) != buffer_.size()) error_ = errno ? errno : EIO;
  }
  buffer_.clear();
  return error_ == 0;
}

bool OutputFile::Write(const char* data, std::size_t size) {
  if (fd_ < 0 || error_ != 0) return false;
  if (buffer_.empty() && size >= kWriteSize) {  // a large piece goes out without a copy
    errno = 0;
    if (SysWriteAll(fd_, data, size) != size) error_ = errno ? errno : EIO;
    return error_ == 0;
  }
  buffer_.append(data, size);
  return buffer_.size() < kWriteSize || Flush();
}

bool OutputFile::Close(std::string& error) {
  if (fd_ < 0 && error_ == 0) return true;
  Flush();
  if (fd_ >= 0 && !direct_ && !SysClose(fd_) && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0) return true;
  error = Failure(name_, std::strerror(error_));
  Discard();
  return false;
}

bool OutputFile::Commit(std::string& error) {
  if (!Close(error)) return false;
  if (temporary_.empty()) return true;  // standard output, or committed already
  if (SysRename(temporary_.c_str(), name_.c_str()) != 0) {
    error = Failure(name_, std::strerror(errno));
    Discard();
    return false;
  }
  ForgetTemporary(slot_);  // after the rename: a signal in between unlinks a name that no longer exists
  slot_ = -1;
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0 && !direct_) SysClose(fd_);
  fd_ = -1;
  if (!temporary_.empty()) SysUnlink(temporary_.c_str());
  ForgetTemporary(slot_);
  slot_ = -1;
  temporary_.clear();
  buffer_.clear();
}
