// Text files with the program-wide pending error code: the reader and the
// writer, file identity, atomic replacement and the cut to whole lines.
// Every file both programs read or write passes through here: see
// docs/numbers-and-files.md for the choices left open.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct NodeLinePattern;
struct ShortLineShape;

// ---------------------------------------------------------------------------
// The pending error code: one per thread for all text input and output
// (the program's own thread has the program's; a thread that writes for the
// contour run has its own and hands a failure back). The first failure sets
// it; while it is non-zero every text read or write, on any file or on the
// screen, does nothing (reads give 0 or empty text).
// Inline: the readers and writers ask for it once a line or a cell.
namespace textfiles_detail {
inline thread_local int pendingIoError = 0;  // 0 = none
}  // namespace textfiles_detail
inline int PendingIoError() { return textfiles_detail::pendingIoError; }
// Sets the code unless one is already pending. Requires code != 0.
void SetIoError(int code);
// Returns the pending code and clears it.
int CollectIoError();

// Error numbers of the text files.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorDiskRead = 100;
inline constexpr int kErrorDiskWrite = 101;
inline constexpr int kErrorInvalidNumber = 106;
inline constexpr int kErrorOutOfMemory = 203;

// The error number of a failed open (an errno value).
int OpenErrorNumber(int errnoValue);

// Cuts every file that a writer with storage (UseBuffer) has open back to
// the end of the last line written whole; for the program's end by a
// signal or a stop, as it may leave such a file in the middle of a line.
// A write to such a file that another thread has under way is waited for
// first, and from then on only the thread that cut writes to them (another
// thread's write fails): the program is ending, and a later write would
// leave a line cut short again. Safe in a signal handler: atomics, a short
// sleep while a write finishes, ftruncate and nothing else. A file nothing
// has been written to yet is left as it is.
void CutFilesToWholeLines();

// Puts the file saved, just written and closed, in the place of name: the
// way to rewrite a file so that a failure leaves the old one whole. While an
// error is pending, when name may not be written (closed to writing), or
// when the replacing fails (the error is then set), saved is removed instead
// and name stays as it was.
void ReplaceFileWith(const std::string& name, const std::string& saved);

// Writes bytes as the whole new content of name, for the files a program
// writes at once (a plot, a report): into a new file beside it (created
// exclusively, never through a link), renamed into its place only once
// every byte is written, so that a failure or a signal leaves the old file
// as it was. A link at name is replaced, what it leads to untouched;
// anything else but a regular file there (a folder, a named pipe, a device)
// is refused before anything is made, without waiting. A file size limit is
// a failure ("File too large"), not the end of the program. Returns "" or
// why it could not ("No space left on device", "a FIFO, not a regular file").
std::string WriteFileWhole(const std::string& name, std::string_view bytes);
// What a file of that mode (st_mode) is, for a message: "a folder", "a
// FIFO", "a character device" ...; "not a regular file" for any other.
const char* FileKindName(mode_t mode);

// ---------------------------------------------------------------------------
// Text files. Lines are written ended by CR LF. On reading a CR ends a line
// and one LF right behind it belongs to it; byte 26 or the physical end of
// the file ends the file.

// Which file a name or an open file is: its device and inode.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool Is(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};
// The file name leads to, links followed; unknown when it leads to none.
FileIdentity IdentityOfName(const std::string& name);

// What TextReader::Open takes besides a regular file.
enum class Readable {
  // Also a named pipe that a writer has open. Not a device: an endless one
  // such as /dev/zero would hold the reader in one line for ever, where no
  // key is looked at.
  kFileOrPipe,
  kRegularFileOnly,
};

// What TextWriter::OpenForWriting found.
struct WriteOpening {
  int error = 0;           // 0: open (or a link, see isLink); otherwise the error number of the failure
  bool inUse = false;      // another open file holds the lock (error 5)
  bool isAvoided = false;  // the file is the one to avoid (error 5)
  bool isLink = false;     // the name is a symbolic link, left as it is until Empty replaces it
};

class TextReader {
 public:
  TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();  // closes without touching the pending error

  // Opens name for reading; a failure only sets the pending error. Never
  // waits: a named pipe that no writer has open, and anything kinds does not
  // take, is error 5 (access denied), as is a folder.
  void Open(const std::string& name, Readable kinds = Readable::kFileOrPipe);
  // Closes; a failing close sets the pending error.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // From here on reads only the bytes [start, end) of the open regular
  // file, as if they were the whole file: a grid's lines cut into pieces at
  // line starts, each piece read on a thread of its own, read as the whole
  // file reads them. A failure sets the pending error.
  void ReadRange(std::uint64_t start, std::uint64_t end);
  // The open file's identity; unknown when none is open.
  FileIdentity Identity() const;

  // One number token (characters above 32) after skipping characters of
  // code 32 or less across lines. No token: 0 without error. Unconvertible:
  // 0 and pending error 106.
  long double ReadReal();
  std::int32_t ReadInt();
  // The numbers of a grid node line: while AtLineEnd() is false and no error
  // is pending, one ReadReal(); returns StoredDouble of the column-th of them
  // (counted from 1), or zero when there is none. The line end stays unread.
  // The same reads and errors as that loop, faster.
  double ReadColumn(int column);
  // ReadColumn(column) and then SkipLine(), the exact path of a node line;
  // learns the line's pattern for the fast path (NodeLineReader in
  // textfiles/node_lines.h), which gives the same for every line.
  double ReadNodeLineExact(int column);
  // The characters up to the next CR or the end of the file, at most n.
  std::string ReadText(int n);
  // Up to and including the next CR and one LF right behind it.
  void SkipLine();
  // True at a CR or at the end of the file; reads nothing.
  bool AtLineEnd();

 private:
  friend class NodeLineReader;  // reads node lines straight from the buffer
  inline NodeLinePattern& NodePattern();  // in textfiles/node_lines.h
  ShortLineShape& ShortShape();

  bool Ready();  // false while an error is pending; sets 100 when not open
  // The next byte, or -1 at the end of the file (or when a refill fails or
  // finds an error pending). Inline for the bytes already in the buffer.
  int Peek() {
    if (pos_ < end_) {
      const int c = static_cast<unsigned char>(buffer_[pos_]);
      if (c != kEndOfFileMark) return c;
    }
    return PeekSlow();
  }
  int PeekSlow();  // at the end of the buffer or at the end-of-file mark
  static constexpr int kEndOfFileMark = 26;
  // Skips separators, stores up to capacity characters of the next token
  // (the rest is read and dropped); returns the stored length.
  std::size_t ReadToken(char* token, std::size_t capacity);
  // ReadColumn over a whole line already in the buffer; false, having read
  // nothing, when the line is not there or needs the general loop.
  bool ReadColumnInBuffer(int column, double& value);
  // ReadColumnInBuffer for a short line with 72 bytes in the buffer.
  bool ReadColumnOfShortLine(int column, int length, double& value);
  void Advance() { ++pos_; }
  bool Fill();

  // Wanting a named pipe to have a writer, the first bytes read without
  // waiting; false when it has none or the read failed.
  bool TakeFirstPipeBytes();

  // The buffer is on the heap, as every large buffer: a reader may live on a
  // small stack.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  int fd_ = -1;
  bool eof_ = false;
  std::uint64_t left_ = ~std::uint64_t{0};  // bytes still to be read of the range, or all
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // What the reader has learnt of the lines it read, seen only by its
  // stages: the last short line whose numbers were all plain, and the node
  // line's pattern. Their bytes are in the reader itself, where the paths
  // that read lines find them beside the position without a further load.
  static constexpr std::size_t kShortLineShapeSize = 136;
  static constexpr std::size_t kNodePatternSize = 336;
  alignas(8) unsigned char shortLineShape_[kShortLineShapeSize];
  alignas(16) unsigned char nodePattern_[kNodePatternSize];
  char* const buffer_;
};

class TextWriter {
 public:
  TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();  // flushes and closes without touching the pending error

  // Creates name, or empties it: OpenForWriting, then Empty. A failure only
  // sets the pending error.
  void Create(const std::string& name);
  // Opens name for writing, creating it, without emptying it and without
  // touching the pending error; never waits, never follows a link at the
  // name. A regular file is locked (flock, exclusive) while the writer has
  // it open: one that another open file holds locked (inUse), or that is the
  // file avoid (isAvoided), is left as it was. A device is taken as it is,
  // unlocked; a named pipe or a socket is refused. A symbolic link is left
  // as it is for now (isLink, the writer still closed) unless it leads to
  // avoid (isAvoided). On any failure the writer stays closed.
  WriteOpening OpenForWriting(const std::string& name, const FileIdentity& avoid = {});
  // Empties the regular file OpenForWriting opened, or puts a new empty
  // file in the place of the link it found (the link removed, what it led
  // to untouched) and opens that as OpenForWriting would; a failure sets the
  // pending error.
  void Empty();
  // Creates a new file, never through a link, of the name prefix followed by
  // characters no other writer uses now, in mode 0666 less the umask; returns
  // its name, or "" with the pending error set (nothing is created while an
  // error is pending).
  std::string CreateUnique(const std::string& prefix);
  // The open file's descriptor, or -1.
  int Descriptor() const { return fd_; }
  // Writes what the buffer holds, even while an error is pending; false when
  // that fails (no error is set).
  bool FlushBuffer() { return Flush(); }
  // Writes to an already open descriptor (standard output); Close() then
  // flushes but leaves the descriptor open.
  void Attach(int fd);
  // Flushes and closes; a failure sets the pending error (101 for a failed
  // or short write).
  void Close();
  // From the first write of each file on, collects in storage (size bytes,
  // a power of two above 32 KiB, kept while the writer is in use) instead
  // of the writer's own 32 KiB. The first write still comes after 32 KiB and
  // ends after a whole line, so that a file that cannot take them (a full
  // disk, a size limit) is found out as early; later writes are larger and
  // end where the file reaches a multiple of size, whole lines or not: the
  // system then keeps the file in large pieces, which costs it much less
  // per byte. Until the writer is closed, CutFilesToWholeLines cuts such a
  // file back to the end of the last line it has written whole.
  void UseBuffer(char* storage, std::size_t size);
  // The same cut for this writer's file alone (one with storage), as after
  // a write that failed part way; failures are ignored.
  void CutToWholeLines();
  bool IsOpen() const { return fd_ >= 0; }

  // Each does nothing while an error is pending.
  void Write(std::string_view text);
  void WriteReal(long double x, int width);
  void WriteInt(std::int32_t n, int width);
  void WriteLineEnd();

  // For a caller that builds its text in place at the buffer's end: room
  // for n bytes there, or null while an error is pending, the writer is not
  // open, or less room is left (then Write is the way). Appended ends the
  // text at end, within that room.
  char* Room(std::size_t n) {
    if (capacity_ - used_ < n || fd_ < 0 || PendingIoError() != 0) return nullptr;
    return data_ + used_;
  }
  void Appended(const char* end) { used_ = static_cast<std::size_t>(end - data_); }
  // How many more bytes the buffer takes before a write: the next byte
  // appended beyond them starts one.
  std::size_t Unfilled() const { return capacity_ - used_; }

 private:
  // OpenForWriting's open and checks; takes the file when it passes them.
  WriteOpening OpenChecked(const std::string& name, const FileIdentity& avoid);
  // The link linkName_ replaced by a file of the name, opened; false with
  // the pending error set when that fails.
  bool ReplaceLink();
  bool Ready();            // false while an error is pending; sets 101 when not open
  bool Flush();            // writes and empties the buffer; false on failure
  bool WriteOut(std::size_t count);  // writes the buffer's first count bytes; false on failure
  void Forget();           // no longer among the files CutFilesToWholeLines cuts
  bool CloseDescriptor();  // flushes, closes an owned descriptor; false on failure

  int fd_ = -1;
  bool ownsFd_ = false;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;  // bytes written since Create or Attach
  int cutSlot_ = -1;           // the file's place among those CutFilesToWholeLines cuts, or -1
  std::string linkName_;       // the link OpenForWriting found, for Empty to replace
  FileIdentity linkAvoid_;
  // Takes the descriptor of a file just opened.
  void Take(int fd, bool owned);

  static constexpr std::size_t kBufferSize = 32 * 1024;
  char* const buffer_;    // on the heap: a writer may live on a small stack
  char* data_ = buffer_;  // buffer_, or after the first write the storage given to UseBuffer
  std::size_t capacity_ = kBufferSize;
  char* storage_ = nullptr;
  std::size_t storageSize_ = 0;
};

