/*
 * Turns a file, standard input or a GDAL virtual path into a grid in memory. LoadInput clears the
 * result and turns exceptions into error texts; Load opens the source, lets Detect choose the form
 * from the first bytes and hands over to the reader for it. Afterwards the no-data marker, the
 * averaging, the fill value and the value range are applied in that order, which matters to the
 * result. Node-line files are read here in two parallel passes, one that counts lines and one that
 * parses them, since a node's place follows from its line number.
 */
#include "isocontour/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include "isocontour/gdal_module.h"
#include "isocontour/readers.h"
#include "isocontour/text_lines.h"
#include "isocontour/text.h"
#include "numtext/numtext.h"
#include "real6/stored_double.h"
#include "syscalls/retry.h"
#include "textfiles/node_lines.h"
#include "textfiles/textfiles.h"

namespace {

constexpr int kSettingsLines = 19;
// Detection sees no more than this much of the file, so a header longer than this hides the first
// line of numbers from it.
constexpr std::size_t kHeadBytes = 65536;
// The limit handed to ReadFileHead for the settings file and the .prj.
constexpr std::size_t kSidecarBytes = 1 << 20;

// The open grid file, closed at the end of the load.
struct OpenSource {
  SourceFile file;
  ~OpenSource() {
    if (file.fd >= 0) close(file.fd);
  }
};

// Names an open descriptor as a path, so that code which takes a file name can open the very same
// file, even one that has been unlinked.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Standard input as a regular file: itself when it is one, else copied to
// an unlinked temporary (readers read in pieces, GDAL seeks).
bool OpenStandardInput(OpenSource& source, std::vector<std::string>& files, std::string& error) {
  SourceFile& file = source.file;
  file.name = "standard input";
  struct stat status {};
  if (fstat(0, &status) == 0 && S_ISREG(status.st_mode)) {
    // The duplicate is numbered 3 or higher, clear of the standard streams, and OpenSource can
    // close it without closing standard input itself.
    file.fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
    // The readers address the file from offset 0. If part of the input was already consumed, the
    // duplicate is given up and the copy below takes just what is left.
    if (file.fd < 0 || lseek(file.fd, 0, SEEK_CUR) != 0) {
      // Read from where it stands: not from the start of the file.
      if (file.fd >= 0) close(file.fd), file.fd = -1;
    } else {
      file.size = static_cast<std::uint64_t>(status.st_size);
      file.openName = FdPath(file.fd);
      files.push_back("/proc/self/fd/0");
      return true;
    }
  }
  const char* folder = std::getenv("TMPDIR");
  const std::string dir = folder && *folder ? folder : "/tmp";
  // O_TMPFILE makes a file that never has a name, and O_EXCL keeps it from being linked to one
  // later. Where the file system or kernel does not offer this, a named file is made and unlinked
  // at once, so in both cases the data goes away with the last descriptor.
  file.fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (file.fd < 0) {
    std::string name = dir + "/isocontour-stdin-XXXXXX";
    file.fd = mkostemp(name.data(), O_CLOEXEC);
    if (file.fd >= 0) unlink(name.c_str());
  }
  if (file.fd < 0) {
    error = "cannot keep standard input in " + dir + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return read(0, buffer.data(), buffer.size()); });
    if (n < 0) {
      error = "cannot read standard input: " + std::string(std::strerror(errno));
      return false;
    }
    if (n == 0) break;
    // A write may take fewer bytes than asked, so the rest of the block is offered again until all
    // n are stored.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = RetryOnEintr(
          [&] { return write(file.fd, buffer.data() + done, static_cast<std::size_t>(n - done)); });
      if (w <= 0) {
        error = "cannot keep standard input in " + dir + ": " + std::strerror(errno);
        return false;
      }
      done += w;
    }
    // The size is added up from what was read, as a pipe cannot tell its length in advance.
    file.size += static_cast<std::uint64_t>(n);
  }
  file.openName = FdPath(file.fd);
  return true;
}

bool OpenFile(const std::string& name, OpenSource& source, std::string& error) {
  SourceFile& file = source.file;
  file.name = name;
  file.openName = name;
  // Non-blocking, so that a FIFO is found out instead of waited on.
  file.fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (file.fd < 0 || fstat(file.fd, &status) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  // Folders, FIFOs and devices end here, because the readers need a fixed size and reads at chosen
  // offsets.
  if (!S_ISREG(status.st_mode)) {
    error = "cannot read " + name + ": not a regular file";
    return false;
  }
  file.size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

// Reads the start of the file with pread, which leaves the descriptor's position alone. A file
// that ends sooner than its size said gives a shorter text, and a UTF-8 byte order mark is dropped
// so that the first word or number can be recognised.
std::string Head(const SourceFile& file) {
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kHeadBytes)), 0);
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = RetryOnEintr(
        [&] { return pread(file.fd, head.data() + got, head.size() - got, static_cast<off_t>(got)); });
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);
  return head;
}

// Tabs, line ends and the other control characters 9 to 13 count as text, and so does byte 26,
// which ends a node-line file. Any other byte below 32 within the first 4096 marks the file as
// binary; bytes from 128 up do not, so accented headers pass.
bool LooksBinary(const std::string& text) {
  const std::size_t look = std::min<std::size_t>(text.size(), 4096);
  for (std::size_t i = 0; i < look; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 9 || (c > 13 && c < 32 && c != 26)) return true;
  }
  return false;
}

// White space before the word is passed over, and a text of nothing else matches no word.
bool StartsWith(const std::string& text, const char* word) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  const std::size_t length = std::strlen(word);
  return start != std::string::npos && SameName(std::string_view(text).substr(start, length), word);
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// The numbers on the first line that holds only numbers; -1 when none does.
int NumbersOnFirstDataLine(const std::string& text) {
  int found = -1;
  ForEachLine(text, [&](std::string_view line) {
    // The return leaves the lambda, not the loop over the lines, so once a line has been found the
    // later ones are passed over here.
    if (found >= 0) return;
    int count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !IsSeparator(line[i])) ++i;
      // Reached at the end of a line with trailing separators, which would otherwise add an empty
      // field. A run of separators counts as one: "1, 2;3" holds three numbers.
      if (i == start) break;
      double value;
      const ValueText kind = ParseStoredValue(line.substr(start, i - start), value);
      // One word that is no number rules out the whole line, even after numbers: "10 20 abc"
      // leaves found at -1 and the search goes on. Blank lines count 0 and are passed over
      // likewise.
      if (kind == ValueText::kNotANumber) return;  // a header line
      ++count;
    }
    if (count > 0) found = count;
  });
  return found;
}

// Picks the reader, with the plainest signs first. A form the user named wins without a look at
// the file; binary data and XML go to GDAL, then comes the ESRI keyword, then the options that
// make sense for node lines alone. The count of numbers decides the rest.
InputForm Detect(const InputRequest& request, const SourceFile& file) {
  if (request.form != InputForm::kDetect) return request.form;
  const std::string head = Head(file);
  if (LooksBinary(head) || StartsWith(head, "<")) return InputForm::kRaster;  // a VRT is XML
  if (StartsWith(head, "ncols")) return InputForm::kEsriAscii;
  if (request.skip || request.columns) return InputForm::kNodeLines;
  const int numbers = NumbersOnFirstDataLine(head);
  // One or two numbers on a line cannot be x, y and z, so the place of such a node has to come
  // from its line number.
  if (numbers >= 1 && numbers < 3) return InputForm::kNodeLines;
  if (numbers < 0) {
    // No line of numbers: text that GDAL may know.
    std::string failure;
    const GdalModule* gdal = LoadGdalModule(failure);
    if (gdal && gdal->isRaster(file.openName)) return InputForm::kRaster;
  }
  return InputForm::kXyz;
}

// ---------------------------------------------------------------------------
// Node-line grids, as isoliner reads them.

struct NodeLineSettings {
  int column = 3;
  int skip = 0;
  std::int64_t columns = 0, rows = 0;
  Real6 x0 = kReal6Zero, y0 = kReal6Zero, dx = kReal6One, dy = kReal6One;
};

// Lines 3..10 of the settings file in folder: column, skip, size, origin, spacing.
bool ReadSettingsGrid(const std::string& path, NodeLineSettings& out) {
  std::string text, error;
  if (!ReadFileHead(path, kSidecarBytes, text, error)) return false;
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  if (lines.size() < kSettingsLines) return false;
  // n is the line number counted from 1, as in the settings file, hence n - 1 for the vector.
  auto integer = [&](int n) { return ParseInt(lines[static_cast<std::size_t>(n - 1)]); };
  auto real = [&](int n) { return ParseReal(lines[static_cast<std::size_t>(n - 1)]); };
  const IntParse column = integer(3), skip = integer(4), gi = integer(5), gj = integer(6);
  const RealParse x0 = real(7), y0 = real(8), dx = real(9), dy = real(10);
  for (int e : {column.errorPos, skip.errorPos, gi.errorPos, gj.errorPos, x0.errorPos, y0.errorPos, dx.errorPos,
                dy.errorPos}) {
    if (e != 0) return false;
  }
  // The settings hold 16-bit integers.
  out.column = Low16(column.value);
  out.skip = Low16(skip.value);
  out.columns = Low16(gi.value);
  out.rows = Low16(gj.value);
  out.x0 = ToReal6(x0.value);
  out.y0 = ToReal6(y0.value);
  out.dx = ToReal6(dx.value);
  out.dy = ToReal6(dy.value);
  return true;
}

// A piece of a node-line file, cut at a line start, and what counting its
// lines as isoliner finds them gave: each ends at a CR (an LF right behind
// it belongs to it), byte 26 or the end ends the file.
struct NodePiece {
  std::uint64_t start = 0, end = 0;
  std::uint64_t lines = 0;      // a line cut by the mark or the file's end counted
  std::uint64_t firstLine = 0;  // the file's lines before the piece
  bool mark = false;            // byte 26 ends the file here
  bool lfAlone = false;         // some line ends with LF alone
  bool readFailed = false;      // the count stops here, as a failing read stops isoliner's
  // The first node the piece could not read (kNoFailure: none), and why:
  // an error number, or kOutOfRange.
  std::uint64_t failedNode = kNoFailure;
  int failure = 0;
  static constexpr std::uint64_t kNoFailure = ~std::uint64_t{0};
  static constexpr int kOutOfRange = -1;
};

// Counts lines by their CRs, so "1\r\n2\r\n" gives 2. An LF that does not follow a CR is taken as
// part of the line and noted in lfAlone: "1\n2\n" gives one line. Bytes left after the last CR
// count as a line of their own.
void CountNodeLines(int fd, NodePiece& piece) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t offset = piece.start;
  bool inLine = false;
  char previous = 0;
  // The byte before the piece is needed to tell whether an LF at its very start belongs to a CR in
  // the piece before.
  if (offset > 0 && pread(fd, &previous, 1, static_cast<off_t>(offset - 1)) != 1) previous = 0;
  while (offset < piece.end) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), piece.end - offset));
    const ssize_t n = RetryOnEintr([&] { return pread(fd, buffer.data(), want, static_cast<off_t>(offset)); });
    if (n <= 0) {
      piece.readFailed = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (c == 26) {
        piece.mark = true;
        piece.lines += inLine ? 1 : 0;
        return;
      }
      if (c == '\r') {
        ++piece.lines;
        inLine = false;
      } else if (!(c == '\n' && previous == '\r')) {
        if (c == '\n') piece.lfAlone = true;
        inLine = true;
      }
      // Kept across buffers, so a CR at the end of one and the LF at the start of the next still
      // count as one line end.
      previous = c;
    }
    offset += static_cast<std::uint64_t>(n);
  }
  piece.lines += inLine ? 1 : 0;
}

// Reads the nodes in the piece's lines [skip, skip + nodes) into z, as
// isoliner's reader reads them from the whole file; stops at the first
// that fails.
void ReadNodePiece(const std::string& openName, std::uint64_t skip, std::uint64_t nodes, int column,
                   NodePiece& piece, double* z, std::atomic<std::int64_t>& done) {
  const std::uint64_t from = std::max(piece.firstLine, skip);
  const std::uint64_t to = std::min(piece.firstLine + piece.lines, skip + nodes);
  if (from >= to) return;
  // The result is dropped, so that an error still pending from earlier work is not blamed on this
  // piece.
  CollectIoError();
  const auto fail = [&](std::uint64_t node, int why) {
    // Nodes are numbered from the first line after the skipped ones, so failures from different
    // pieces can be compared directly.
    piece.failedNode = node - skip;
    piece.failure = why;
  };
  TextReader reader;
  reader.Open(openName, Readable::kRegularFileOnly);
  reader.ReadRange(piece.start, piece.end);
  if (const int failed = CollectIoError(); failed != 0) return fail(from, failed);
  // Lines differ in length, so those to be skipped inside this piece have to be read through to
  // find where the first node starts.
  for (std::uint64_t line = piece.firstLine; line < from; ++line) {
    reader.ReadText(255);
    reader.SkipLine();
  }
  NodeLineReader nodeLines(reader);
  std::int64_t unreported = 0;
  for (std::uint64_t line = from; line < to; ++line) {
    const double v = nodeLines.Read(column);
    if (const int failed = CollectIoError(); failed != 0) return fail(line, failed);
    // The largest stored real, with either sign, is taken as the mark of a value that did not fit,
    // not as data.
    if (std::fabs(v) == Real6ToDouble(kReal6Max)) return fail(line, NodePiece::kOutOfRange);
    z[line - skip] = v;
    // Progress is handed over in batches, so the threads do not contend for the shared counter at
    // every node.
    if (++unreported == 65536) done += unreported, unreported = 0;
  }
  done += unreported;
  reader.Close();
  CollectIoError();
}

// Gathers the layout from the settings file and the options, checks it, counts the file's lines in
// pieces and then parses the pieces in parallel straight into the grid.
bool ReadNodeLines(const InputRequest& request, const SourceFile& file, Grid& grid, std::vector<std::string>& files,
                   std::string& error) {
  const std::string& name = file.name;
  NodeLineSettings s;
  const std::string settings =
      (request.settingsFolder.empty() || request.settingsFolder == "." ? "" : request.settingsFolder + "/") +
      "$ISOL$.CFG";
  const bool fromSettings = ReadSettingsGrid(settings, s);
  if (fromSettings) files.push_back(settings);
  // A size on the command line replaces the one in the settings file, but the origin and spacing
  // still come from that file when it was read; without it they stay 0 and 1.
  if (request.columns && request.rows) {
    s.columns = *request.columns;
    s.rows = *request.rows;
  } else if (!fromSettings) {
    error = name + ": a node-line grid needs its size: give --size IxJ (or have a settings file in " +
            request.settingsFolder + ")";
    return false;
  }
  if (!fromSettings) s.column = 3;
  if (request.columnGiven) {
    char* end = nullptr;
    const long column = std::strtol(request.read.columns.value.c_str(), &end, 10);
    // A test of end refuses a value with anything after the number, such as "3a", and header names
    // too, since node lines are addressed by column number alone.
    if (request.read.columns.value.empty() || *end != 0 || column < 1 || column > 32767) {
      error = "--column: a node-line grid's column is a number from 1";
      return false;
    }
    s.column = static_cast<int>(column);
  }
  if (request.skip) s.skip = *request.skip;
  // Checked after all sources are merged, because the settings file can supply zero or negative
  // numbers. The conversions to unsigned further down rely on this check.
  if (s.columns < 2 || s.rows < 2 || s.column < 1 || s.skip < 0) {
    error = name + ": " + std::to_string(s.columns) + " x " + std::to_string(s.rows) + " nodes, value in column " +
            std::to_string(s.column) + ", " + std::to_string(s.skip) +
            " lines skipped; a grid needs at least 2 x 2 nodes";
    return false;
  }
  // The product is formed in 128 bits, so two huge sizes cannot wrap round to a small count and
  // pass the limit.
  const UInt128 nodes = static_cast<UInt128>(s.columns) * static_cast<UInt128>(s.rows);
  if (nodes > MaxGridNodes()) {
    error = TooManyNodes(name, static_cast<std::uint64_t>(s.columns), static_cast<std::uint64_t>(s.rows));
    return false;
  }
  char mark[3] = {0, 0, 0};
  // With a line skipped the mark goes with it, so the test matters for skip 0 alone.
  if (s.skip == 0 && pread(file.fd, mark, 3, 0) == 3 && std::string_view(mark, 3) == "\xEF\xBB\xBF") {
    error = name + ": the file starts with a UTF-8 byte order mark, which isoliner reads as part of the first "
                   "number; give --skip 1 when the first line is a header, or the file as x y z text";
    return false;
  }
  // The file in pieces at line starts, their lines counted and then read
  // on the cores.
  const std::vector<std::uint64_t> starts = PieceStarts(file.fd, 0, file.size, ReaderThreads());
  std::vector<NodePiece> pieces(starts.size() - 1);
  for (std::size_t k = 0; k < pieces.size(); ++k) pieces[k].start = starts[k], pieces[k].end = starts[k + 1];
  OnThreads(pieces.size(), [&](std::size_t k) { CountNodeLines(file.fd, pieces[k]); });
  bool lfAlone = false;
  std::uint64_t lines = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    pieces[k].firstLine = lines;
    lines += pieces[k].lines;
    lfAlone = lfAlone || pieces[k].lfAlone;
    if (pieces[k].mark || pieces[k].readFailed) {
      // Byte 26 or a failed read ends the file for the node reader, so what later pieces counted
      // must not be added.
      pieces.resize(k + 1);
      break;
    }
  }
  const std::uint64_t skip = static_cast<std::uint64_t>(s.skip);
  // Guards the unsigned subtraction: a file with fewer lines than are to be skipped has 0 node
  // lines, not a huge number.
  const std::uint64_t found = lines > skip ? lines - skip : 0;
  // Tested before the count, as a file with bare LFs has far too few lines by CR and would get a
  // misleading message about missing nodes.
  if (lfAlone) {
    error = name + ": the lines end with LF alone, which isoliner reads as one line; give the file as x y z text "
                   "(without --format lines, --skip or --size) to have it read";
    return false;
  }
  if (found < nodes) {
    error = name + ": " + std::to_string(found) + " node lines after the " + std::to_string(s.skip) +
            " skipped, where " + std::to_string(s.columns) + " x " + std::to_string(s.rows) + " = " +
            std::to_string(static_cast<std::uint64_t>(nodes)) + " are needed";
    return false;
  }
  // The grid gets its full size before the threads start and is not resized while they run. The
  // pieces cover separate lines and so write separate elements, which is why z needs no lock.
  grid.z.assign(static_cast<std::size_t>(nodes), 0.0);
  const ReadProgress progress{request.progressContext, request.progress};
  const std::int64_t total = static_cast<std::int64_t>(grid.z.size());
  std::atomic<std::int64_t> done{0};
  std::size_t finished = 0;
  std::mutex mutex;
  std::condition_variable allDone;
  // Every piece read from the file counted, not from whatever has its name
  // by now.
  const std::string readName = access(FdPath(file.fd).c_str(), F_OK) == 0 ? FdPath(file.fd) : file.openName;
  // Thread 0 tells the progress while the others read.
  OnThreads(pieces.size() + 1, [&](std::size_t k) {
    // Index 0 returns only after all pieces have finished, so it has to run at the same time as
    // the readers; run one after another, the calls would never end. It wakes every 100 ms to
    // report, or at once when the last piece is done.
    if (k == 0) {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        progress(done.load(), total);
        if (allDone.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished == pieces.size(); })) return;
      }
    }
    ReadNodePiece(readName, skip, static_cast<std::uint64_t>(nodes), s.column, pieces[k - 1], grid.z.data(),
                  done);
    // The count changes under the mutex that the waiting thread holds while it tests it, so the
    // last notification cannot slip in between its test and its sleep.
    std::lock_guard<std::mutex> lock(mutex);
    if (++finished == pieces.size()) allDone.notify_one();
  });
  // The first node that failed is the one isoliner's reader stops at.
  const NodePiece* failed = nullptr;
  // Each piece stops at its own first failure, so the smallest node number among them is the first
  // failure in the file, whichever thread came upon it first.
  for (const NodePiece& p : pieces) {
    if (p.failedNode != NodePiece::kNoFailure && (!failed || p.failedNode < failed->failedNode)) failed = &p;
  }
  if (failed) {
    const std::string line = std::to_string(skip + failed->failedNode + 1);
    if (failed->failure == kErrorInvalidNumber) {
      error = name + ":" + line + ": not numbers as isoliner reads them";
    } else if (failed->failure == NodePiece::kOutOfRange) {
      error = name + ":" + line + ": the value is outside the range of a stored real (" + kStoredRange + ")";
    } else {
      error = "cannot read " + name + " (error " + std::to_string(failed->failure) + ")";
    }
    return false;
  }
  // The reporting thread may return without having shown the final count, so the full total is
  // told once more here.
  progress(total, total);
  grid.frame = GridFrame{s.x0, s.y0, s.dx, s.dy, s.columns, s.rows};
  grid.form = "node lines, value in column " + std::to_string(s.column);
  return true;
}

// ---------------------------------------------------------------------------

// The .prj beside an ESRI grid, described by GDAL.
void ReadProjection(const std::string& name, Grid& grid, std::vector<std::string>& files) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  // A dot counts as the start of an extension only after the last slash: "data.v1/dem.asc" gives
  // "data.v1/dem", while "data.v1/dem" stays whole.
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
  for (const char* extension : {".prj", ".PRJ"}) {
    std::string text, error;
    const std::string path = stem + extension;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) continue;
    // Listed before it is read, so the file appears among the inputs even if reading it fails.
    files.push_back(path);
    if (!ReadFileHead(path, kSidecarBytes, text, error)) {
      grid.notes.push_back(error);
      return;
    }
    const GdalModule* gdal = LoadGdalModule(error);
    if (!gdal || !gdal->describeCrs(text, grid.crs, error)) {
      // A failed description may have filled some fields, so the reference system is reset whole.
      // The grid stays usable and the reason goes into its notes, as a bad .prj does not fail the
      // load.
      grid.crs = CrsInfo{};
      grid.notes.push_back(path + " is not a coordinate system GDAL reads (" + error + "); the grid has none");
    }
    return;
  }
}

// The shortest decimal that stores as r.
Decimal StoredDecimal(Real6 r) {
  const long double value = FromReal6(r);
  for (int digits = 1; digits <= 20; ++digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", digits - 1, value);
    const RealParse parsed = ParseReal(text);
    if (parsed.errorPos == 0 && std::equal(std::begin(r.bytes), std::end(r.bytes), ToReal6(parsed.value).bytes)) {
      Decimal d;
      ParseDecimal(text, d);
      return d;
    }
  }
  return ShortestDecimal(static_cast<double>(value));
}

// Runs the whole load in order: options, source, form, reader, then the steps on the values.
// Returning early is enough to clean up, since OpenSource closes the descriptor when it goes out
// of scope.
bool Load(const InputRequest& request, Input& input, std::string& error) {
  const ReadOptions& options = request.read;
  // Checked before anything is opened, so a bad option is reported without reading a large file
  // first.
  if (options.fill && (!std::isfinite(*options.fill) || !InStoredRange(*options.fill))) {
    error = "--nodata " + ShortNumber(*options.fill) + ": the fill value is outside the range of a stored real (" +
            kStoredRange + ")";
    return false;
  }
  if (options.resample < 1) {
    error = "--resample " + std::to_string(options.resample) + ": the factor is a whole number from 1";
    return false;
  }
  Grid& grid = input.grid;
  OpenSource source;
  InputForm form = request.form;
  // Such a path has no descriptor here and skips detection, and it is not added to the list of
  // input files at this point.
  if (request.name.rfind("/vsi", 0) == 0) {
    // A GDAL virtual path: GDAL's alone.
    source.file.name = source.file.openName = request.name;
    form = InputForm::kRaster;
  } else {
    const bool opened = request.name == "-" ? OpenStandardInput(source, input.files, error)
                                            : OpenFile(request.name, source, error);
    if (!opened) return false;
    if (request.name != "-") input.files.push_back(request.name);
    form = Detect(request, source.file);
  }
  const SourceFile& file = source.file;
  bool read = false;
  switch (form) {
    case InputForm::kRaster:
      read = ReadRasterFile(file.openName, file.name, options, grid, input.files,
                            ReadProgress{request.progressContext, request.progress}, error);
      break;
    case InputForm::kEsriAscii:
      read = ReadEsriFile(file, grid, error);
      // Standard input has no name beside which a .prj could lie.
      if (read && request.name != "-") ReadProjection(request.name, grid, input.files);
      break;
    case InputForm::kNodeLines:
      read = ReadNodeLines(request, file, grid, input.files, error);
      break;
    default:
      read = ReadXyzFile(file, options, grid, error);
      break;
  }
  if (!read) return false;
  if (options.nodataValue) {
    // The marker is rounded the way the grid's values were, since the comparison is for exact
    // equality and the decimal as typed might differ from its stored form.
    const double marked = StoredDouble(*options.nodataValue);
    std::replace(grid.z.begin(), grid.z.end(), marked, std::nan(""));
  }
  // Averaging comes after the marker and before the fill. With nodes 1, 2, 3 and a marker of
  // -9999, the mean would be -2498.25 if the marker were still a number; as NaN it makes the
  // averaged node missing, which the fill can then replace. Rasters are left out because their
  // reader was given the factor with the options.
  if (form != InputForm::kRaster && options.resample > 1 && !AverageNodes(grid, options.resample, file.name, error)) {
    return false;
  }
  grid.nodata = 0;
  const double fill = options.fill ? StoredDouble(*options.fill) : 0;
  for (double& v : grid.z) {
    if (!std::isnan(v)) continue;
    if (options.fill) {
      v = fill;
    } else {
      ++grid.nodata;
    }
  }
  // Taken last, so that a fill value counts towards the range.
  input.ranged = ValueRange(grid, input.minimum, input.maximum);
  return true;
}

}  // namespace

bool AverageNodes(Grid& grid, int factor, const std::string& name, std::string& error) {
  const std::int64_t from = grid.frame.columns, fromRows = grid.frame.rows;
  // Whole division drops the columns and rows left over at the far edges: 11 x 7 nodes with factor
  // 2 give 5 x 3.
  const std::int64_t columns = from / factor, rows = fromRows / factor;
  if (columns < 2 || rows < 2) {
    error = name + ": " + std::to_string(from) + " x " + std::to_string(fromRows) + " nodes averaged " +
            std::to_string(factor) + " x " + std::to_string(factor) + " give " + std::to_string(columns) + " x " +
            std::to_string(rows) + "; a grid needs at least 2 x 2";
    return false;
  }
  // In place: node (I, J) of the result is written after every node it is
  // made of has been read (its row J lies at or below the rows it reads).
  const long double count = static_cast<long double>(factor) * factor;
  for (std::int64_t j = 0; j < rows; ++j) {
    for (std::int64_t i = 0; i < columns; ++i) {
      long double sum = 0;
      bool missing = false;
      for (std::int64_t b = 0; b < factor; ++b) {
        // Rows are still from nodes wide in the old layout, while the result is packed columns
        // wide into the same memory.
        const double* row = grid.z.data() + (j * factor + b) * from + i * factor;
        for (std::int64_t a = 0; a < factor; ++a) {
          // One missing node makes the whole averaged node missing, so no mean is formed from part
          // of a block.
          missing |= std::isnan(row[a]);
          sum += row[a];
        }
      }
      grid.z[static_cast<std::size_t>(j * columns + i)] = missing ? std::nan("") : StoredDouble(sum / count);
    }
  }
  grid.z.resize(static_cast<std::size_t>(columns * rows));
  grid.z.shrink_to_fit();
  // Node 1 of the result stands amid nodes 1 .. factor, (factor - 1) / 2
  // old steps beyond node 1, and the step is factor of them: X0 moves back
  // by (factor - 1) / 2 of the old steps.
  GridFrame& frame = grid.frame;
  const Decimal dx = StoredDecimal(frame.dx), dy = StoredDecimal(frame.dy);
  // With X0 = 0, Dx = 10 and factor 3, X0 becomes 0 - 5 * 2 = -10 and Dx becomes 30. The first new
  // node is then at 20, the middle of the old nodes at 10, 20 and 30. Working in decimals keeps
  // binary rounding out of the frame.
  const Decimal x0 = Subtract(StoredDecimal(frame.x0), Times(Half(dx), factor - 1));
  const Decimal y0 = Subtract(StoredDecimal(frame.y0), Times(Half(dy), factor - 1));
  if (!StoreDecimal(x0, frame.x0) || !StoreDecimal(y0, frame.y0) || !StoreDecimal(Times(dx, factor), frame.dx) ||
      !StoreDecimal(Times(dy, factor), frame.dy)) {
    error = name + ": the averaged grid's frame lies outside the range of a stored real (" +
            std::string(kStoredRange) + ")";
    return false;
  }
  grid.notes.push_back("averaged " + std::to_string(factor) + " x " + std::to_string(factor) +
                       " nodes into one: " + std::to_string(columns) + " x " + std::to_string(rows) + " from " +
                       std::to_string(from) + " x " + std::to_string(fromRows));
  frame.columns = columns;
  frame.rows = rows;
  return true;
}

// The entry point: it starts from an empty Input, so nothing of an earlier load remains, and
// reports running out of memory or threads as an ordinary failure with a message.
bool LoadInput(const InputRequest& request, Input& input, std::string& error) {
  input = Input{};
  try {
    return Load(request, input, error);
  } catch (const std::bad_alloc&) {
    input.grid.z = {};
    error = (request.name == "-" ? std::string("standard input") : request.name) +
            ": not enough memory for the grid";
    // The values are emptied first, so a grid read halfway is not left for the caller to find.
    return false;
  } catch (const std::length_error&) {
    // A vector throws length_error, not bad_alloc, when asked for more elements than it can ever
    // hold, and to the user both mean the same.
    input.grid.z = {};
    error = request.name + ": not enough memory for the grid";
    return false;
  } catch (const std::system_error& failure) {
    input.grid.z = {};
    error = request.name + ": cannot start the readers' threads: " + failure.what();
    return false;
  }
}
