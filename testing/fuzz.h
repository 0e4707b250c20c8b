// What the fuzz targets share (library testing_fuzz): invariant checks that
// abort, a reader that splits the fuzzer's bytes into choices, files in
// memory behind the file seam and a terminal in memory behind the terminal
// seam (syscalls/). The replay of saved inputs without libFuzzer is the
// main of library testing_fuzz_replay.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A broken invariant names itself and aborts: libFuzzer reports a crash and
// saves the input, the replay test fails.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void FuzzCheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken invariant: %s\n", file, line, what);
  std::abort();
}

// The fuzzer's bytes taken from the front; past the end every byte is 0.
struct FuzzBytes {
  const std::uint8_t* data;
  std::size_t size;

  bool Empty() const { return size == 0; }
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // The next count bytes (fewer at the end) as text.
  std::string_view Text(std::size_t count) {
    if (count > size) count = size;
    const std::string_view text(reinterpret_cast<const char*>(data), count);
    data += count;
    size -= count;
    return text;
  }
  std::string_view Rest() { return Text(size); }
};

// ---------------------------------------------------------------------------
// Files in memory: no disk, one flat folder, reads in chunks of a chosen
// size (so that every refill boundary is met), a read that fails from a
// chosen offset on, and a record of every name created.

struct MemoryFiles {
  struct Descriptor {
    std::string name;
    bool writing = false;
    std::size_t offset = 0;
  };

  std::map<std::string, std::string> files;
  std::vector<std::string> created;      // every name opened for writing, in order
  std::size_t chunk = SIZE_MAX;          // most bytes one read delivers
  std::size_t failReadsFrom = SIZE_MAX;  // a read starting at or after this offset fails
  bool readFailed = false;               // set by a failing read; the target clears it
  std::map<int, Descriptor> open;
  int nextFd = 1000;
  std::map<std::string, ino_t> inodes;  // of the names fstat or stat has met
  ino_t nextInode = 1;
};

extern MemoryFiles gMemoryFiles;

// Empties the files and routes the text files' system calls to them. Other
// descriptors (the console's) are not touched: the seam only serves files.
void UseMemoryFiles();
// Puts the system's calls back; every file must have been closed.
void LeaveMemoryFiles();

// ---------------------------------------------------------------------------
// A terminal in memory: keys come one byte per read from a script (then
// Returns without end, up to a limit, so that a program waiting for more
// keys than given still ends), and what the console sends is played onto an
// 80 x 25 screen that records every cell drawn.

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// The screen as an xterm shows the console's output (only what the console
// sends: cursor positioning, erase, attributes, text and BEL, BS, HT, LF,
// CR). Each write of a printable cell is recorded in the drawing box.
struct FuzzScreen {
  char cells[kScreenRows + 1][kScreenColumns + 1] = {};  // 1-based; 0: never drawn
  int row = 1;
  int column = 1;
  // The box of cells drawn (an empty box: firstRow 0).
  int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
  bool beyondRightEdge = false;  // a character written past column 80

  // The sequence or UTF-8 character under way.
  char held[32] = {};
  int heldLength = 0;

  // Plays bytes the console sent; a byte the console never sends aborts.
  void Feed(std::string_view bytes);
  // The cells of row from column on, count of them (0 for never drawn).
  std::string_view Cells(int atRow, int fromColumn, int count) const {
    return std::string_view(&cells[atRow][fromColumn], static_cast<std::size_t>(count));
  }

 private:
  void Draw(char ch);
  void Control(unsigned char byte);
  void Sequence();  // a whole CSI sequence in held: ESC [ parameters final
};

struct FuzzTerminal {
  std::string_view keys;
  std::size_t next = 0;
  int returnsGiven = 0;
  int returnsAllowed = 0;  // Returns after the script before the target gives up
  FuzzScreen screen;
  std::function<void()> atKeyWait;  // called before every key byte is read
};

extern FuzzTerminal gTerminal;

// A fresh console on the memory terminal, with keys as its script.
void UseFuzzTerminal(std::string_view keys, int returnsAllowed);
// Sends what the console still holds, as its next key wait would.
void FlushFuzzTerminal();
