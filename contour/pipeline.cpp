// The contour run on several threads. Blocks go round a ring: the run's
// thread fills the next free one with rows, a worker (or the writer, when no
// worker is free) makes its cells into the block's storage, one region of
// lines a level, and the writer appends the blocks in order. Where a
// block's storage fills up, its lines so far are written first and the
// worker goes on in the same storage.
//
// The level files see the very writes the run on one thread makes: a level
// file's writer sends its buffer out when a byte arrives that finds it full,
// so between those moments the order in which the files take their lines
// does not matter, and the writer replays each of those moments in the
// order of the cells and levels whose lines bring it on. A write that fails
// therefore fails with the same files in the same state as on one thread.
#include "contour/pipeline.h"

#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace contour_rows {

namespace {

// Where more threads stop helping on the machine measured: the writer, the
// reader and the system's copying are then the whole of the time.
constexpr int kDefaultThreadCap = 5;
// The storage of a block's lines, in chunks that its levels take as they
// need them; a block of the usual 32 rows fills half of it with the bench's
// grid, its 20 levels taking from none to a few chunks each.
constexpr std::size_t kBlockText = 1024 * 1024;
constexpr std::size_t kChunk = 8 * 1024;
static_assert(kChunk >= kCellText && kChunk <= UINT16_MAX);
constexpr std::size_t kAlign = 64;

RunThreads forced = {0, 0};

std::size_t Aligned(std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

int ThreadsFromEnvironment() {
  const char* text = std::getenv("ISOLINER_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return *end == '\0' && n >= 1 && n <= kMaxRunThreads ? static_cast<int>(n) : 0;
}

int CoresAvailable() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return CPU_COUNT(&cores);
}

// A write beyond the file size limit sends SIGXFSZ to the thread that wrote;
// this thread blocks it, so it is sent on to the process, whose own thread
// ends the program by it as it would have on one thread. Before that, the
// failure is not reported.
void ForwardSizeLimitSignal() {
  sigset_t limit;
  sigemptyset(&limit);
  sigaddset(&limit, SIGXFSZ);
  const timespec now = {0, 0};
  // A blocked signal stays pending even where it is ignored.
  struct sigaction action = {};
  if (sigtimedwait(&limit, nullptr, &now) != SIGXFSZ || sigaction(SIGXFSZ, nullptr, &action) != 0 ||
      action.sa_handler == SIG_IGN) {
    return;
  }
  kill(getpid(), SIGXFSZ);
  for (int k = 0; k < 100; ++k) {
    const timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

RunThreads ChosenRunThreads() {
  if (forced.threads > 0) return forced;
  RunThreads division;
  const int fromEnvironment = ThreadsFromEnvironment();
  division.threads = fromEnvironment > 0 ? fromEnvironment : std::min(CoresAvailable(), kDefaultThreadCap);
  return division;
}

void SetRunThreads(RunThreads division) { forced = division; }

int StartRunThreads(void* (*main)(void*), void* argument, pthread_t* threads, int count) {
  // Signals are taken on the run's own thread (the console's handlers, the
  // STOP key, isocontour's stop), never on these; a fault of their own
  // still reaches the handler on the thread that made it.
  sigset_t blocked;
  sigset_t before;
  sigfillset(&blocked);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&blocked, fault);
  pthread_sigmask(SIG_SETMASK, &blocked, &before);
  // Stacks of their own size: by default they would be as small as the
  // process's stack limit.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1024 * 1024);
  int started = 0;
  while (started < count && pthread_create(&threads[started], &attributes, main, argument) == 0) ++started;
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

// The block's storage as a sink for ContourCells: a cell is taken when every
// level it reaches has room for its lines, in its chunk or a free one.
class Pipeline::Sink {
 public:
  Sink(Block& block, int chunkCount) : block_(block), chunkCount_(chunkCount) {}
  bool Takes(std::uint32_t levelSet) const {
    int needed = 0;
    for (std::uint32_t left = levelSet; left != 0; left &= left - 1) needed += !HasRoom(__builtin_ctz(left));
    return needed <= chunkCount_ - block_.chunksTaken;
  }
  bool Append(int r, const PreparedCell& cell, const double& level, bool mirror) {
    LevelLines& lines = block_.levelLines[r];
    if (!HasRoom(r)) {
      const std::uint16_t chunk = static_cast<std::uint16_t>(block_.chunksTaken++);
      block_.used[chunk] = 0;
      block_.next[chunk] = kNoChunk;
      (lines.first == kNoChunk ? lines.first : block_.next[lines.last]) = chunk;
      lines.last = chunk;
    }
    char* const start = block_.text + lines.last * kChunk + block_.used[lines.last];
    char* const end = AppendCellSegments(cell, level, mirror, start);
    if (end != start) {
      const auto length = static_cast<std::uint16_t>(end - start);
      block_.used[lines.last] = static_cast<std::uint16_t>(block_.used[lines.last] + length);
      lines.length += length;
      block_.pieces[block_.pieceCount++] = {static_cast<std::uint32_t>(r), lines.length};
    }
    return true;
  }

 private:
  bool HasRoom(int r) const {
    const LevelLines& lines = block_.levelLines[r];
    return lines.first != kNoChunk && kChunk - block_.used[lines.last] >= kCellText;
  }
  Block& block_;
  int chunkCount_;
};

Pipeline::Pipeline(const ContourJob& job, const CellWork& work, TextWriter* const* files, int nodes,
                   int levelCount, RunThreads division, WaitCall waiting)
    : job_(job),
      work_(work),
      files_(files),
      nodes_(static_cast<std::size_t>(nodes)),
      levelCount_(levelCount),
      division_(division),
      waiting_(waiting) {}

Pipeline::~Pipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workToDo_.notify_all();
  writerWake_.notify_all();
  partWritten_.notify_all();
  for (int k = 0; k < started_; ++k) pthread_join(threads_[k], nullptr);
  ReleaseRunMemory(storage_);
}

bool Pipeline::Start() {
  const int threads = std::clamp(division_.threads, 2, kMaxRunThreads);
  const int workers = threads - 2;
  const std::size_t blockRows = static_cast<std::size_t>(std::max(division_.blockRows, 1));
  // A block for each thread that makes cells, one being filled, and two to
  // spare, so that no thread waits for storage while another works; at most
  // 12 (about 15 MiB).
  blockCount_ = std::min(workers + 4, 12);
  chunkCount_ = static_cast<int>(kBlockText / kChunk);
  const std::size_t chunks = static_cast<std::size_t>(chunkCount_);
  const std::size_t maxPieces = kBlockText / kSegmentLineLength;  // a piece is a line at least
  const std::size_t rowSlots = (blockRows + 1) * nodes_;
  const std::size_t perBlock = Aligned(rowSlots * sizeof(double)) + Aligned(rowSlots * sizeof(Rank)) + kBlockText +
                               2 * Aligned(chunks * sizeof(std::uint16_t)) + Aligned(maxPieces * sizeof(Piece));
  const std::size_t count = static_cast<std::size_t>(blockCount_);
  const std::size_t bytes = Aligned(count * sizeof(Block)) + Aligned(nodes_ * sizeof(double)) + count * perBlock;
  storage_ = TryAllocateRunMemory(bytes + kAlign);
  if (storage_ == nullptr) return false;

  char* at = reinterpret_cast<char*>(Aligned(reinterpret_cast<std::uintptr_t>(storage_)));
  const auto take = [&](std::size_t size) {
    char* const part = at;
    at += Aligned(size);
    return part;
  };
  blocks_ = reinterpret_cast<Block*>(take(count * sizeof(Block)));
  rowBefore_ = reinterpret_cast<double*>(take(nodes_ * sizeof(double)));
  for (std::size_t b = 0; b < count; ++b) {
    Block& block = *new (blocks_ + b) Block();
    block.values = reinterpret_cast<double*>(take(rowSlots * sizeof(double)));
    block.ranks = reinterpret_cast<Rank*>(take(rowSlots * sizeof(Rank)));
    block.text = take(kBlockText);
    block.used = reinterpret_cast<std::uint16_t*>(take(chunks * sizeof(std::uint16_t)));
    block.next = reinterpret_cast<std::uint16_t*>(take(chunks * sizeof(std::uint16_t)));
    block.pieces = reinterpret_cast<Piece*>(take(maxPieces * sizeof(Piece)));
  }

  started_ = StartRunThreads(WriterMain, this, threads_, 1);
  if (started_ == 1) started_ += StartRunThreads(WorkerMain, this, threads_ + 1, workers);
  return started_ > 0;
}

void Pipeline::SetRowBefore(const double* row) { std::memcpy(rowBefore_, row, nodes_ * sizeof(double)); }

double* Pipeline::RowFor(int j) {
  if (current_ < 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int next = static_cast<int>(submitted_ % blockCount_);
    WaitOnRunThread(lock, [&] { return blocks_[next].state == State::kFree || failed_; });
    if (failed_) return nullptr;
    blocks_[next].state = State::kFilling;
    current_ = next;
    lock.unlock();
    Block& block = blocks_[next];
    block.firstRow = j;
    block.rows = 0;
    std::memcpy(Slot(block, 0), rowBefore_, nodes_ * sizeof(double));
  }
  Block& block = blocks_[current_];
  return Slot(block, block.rows + 1);
}

const double* Pipeline::RowBefore() const {
  Block& block = blocks_[current_];
  return Slot(block, block.rows);
}

void Pipeline::RowRead() {
  Block& block = blocks_[current_];
  if (++block.rows < division_.blockRows) return;
  std::unique_lock<std::mutex> lock(mutex_);
  Submit(lock);
}

void Pipeline::Submit(std::unique_lock<std::mutex>&) {
  Block& block = blocks_[current_];
  std::memcpy(rowBefore_, Slot(block, block.rows), nodes_ * sizeof(double));
  block.state = State::kReady;
  ++submitted_;
  current_ = -1;
  workToDo_.notify_one();
  writerWake_.notify_one();
}

bool Pipeline::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (current_ >= 0) {
    if (blocks_[current_].rows > 0) {
      Submit(lock);
    } else {
      blocks_[current_].state = State::kFree;
      current_ = -1;
    }
  }
  WaitOnRunThread(lock, [&] { return written_ == submitted_ || failed_; });
  return !failed_;
}

template <typename Done>
void Pipeline::WaitOnRunThread(std::unique_lock<std::mutex>& lock, Done done) {
  while (!done()) {
    runWake_.wait_for(lock, std::chrono::milliseconds(10));
    const int rows = RowsWritten();
    lock.unlock();
    waiting_.call(waiting_.context, rows);  // may end the program (the STOP key)
    lock.lock();
  }
}

void* Pipeline::WorkerMain(void* pipeline) {
  static_cast<Pipeline*>(pipeline)->WorkerLoop();
  return nullptr;
}

void* Pipeline::WriterMain(void* pipeline) {
  static_cast<Pipeline*>(pipeline)->WriterLoop();
  return nullptr;
}

void Pipeline::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_ && !failed_) {
    Block* ready = nullptr;
    for (long s = written_; s < submitted_ && ready == nullptr; ++s) {
      Block& block = blocks_[s % blockCount_];
      if (block.state == State::kReady) ready = &block;
    }
    if (ready == nullptr) {
      ++idleWorkers_;
      workToDo_.wait(lock);
      --idleWorkers_;
      continue;
    }
    ready->state = State::kComputing;
    lock.unlock();
    const bool done = Compute(*ready, false);
    lock.lock();
    if (done) {
      ready->state = State::kDone;
      writerWake_.notify_one();
    }
  }
}

void Pipeline::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_ && !failed_) {
    if (written_ == submitted_) {
      writerWake_.wait(lock);
      continue;
    }
    Block& block = blocks_[written_ % blockCount_];
    const State state = block.state;
    // A block no worker is free to take is made here rather than waited for.
    const bool makeHere = state == State::kReady && idleWorkers_ == 0;
    if (state != State::kDone && state != State::kPartReady && !makeHere) {
      writerWake_.wait(lock);
      continue;
    }
    if (makeHere) block.state = State::kComputing;
    lock.unlock();
    const bool written = (!makeHere || Compute(block, true)) && WriteBlock(block);
    lock.lock();
    if (!written) {
      Fail(lock);
      return;
    }
    if (state == State::kPartReady) {
      rowsWritten_.store(block.partRow - 1, std::memory_order_relaxed);
      block.state = State::kComputing;
      partWritten_.notify_all();
      continue;
    }
    rowsWritten_.store(block.firstRow + block.rows - 1, std::memory_order_relaxed);
    block.state = State::kFree;
    ++written_;
    runWake_.notify_one();
  }
}

void Pipeline::Fail(std::unique_lock<std::mutex>&) {
  failed_ = true;
  workToDo_.notify_all();
  partWritten_.notify_all();
  runWake_.notify_all();
}

bool Pipeline::Compute(Block& block, bool onWriter) {
  const std::size_t n = nodes_;
  for (int s = 0; s <= block.rows; ++s) {
    const double* values = Slot(block, s);
    Rank* ranks = block.ranks + static_cast<std::size_t>(s) * n;
    for (std::size_t k = 0; k < n; ++k) ranks[k] = RankOf(work_.levelRanks, values[k]);
  }
  Sink sink(block, chunkCount_);
  const int last = static_cast<int>(n);
  for (int s = 1; s <= block.rows; ++s) {
    const int j = block.firstRow + s - 1;
    const RowCoordinates y = ComputeRow(job_, j);
    const RowPair rows{Slot(block, s - 1), Slot(block, s), block.ranks + static_cast<std::size_t>(s - 1) * n,
                       block.ranks + static_cast<std::size_t>(s) * n};
    for (int i = 2; (i = ContourCells(work_, y, rows, i, last, sink)) <= last;) {
      if (!HandOverPart(block, j, onWriter)) return false;
    }
  }
  return true;
}

// The block's storage is full within row: its lines so far are written
// before the rest of the block is made in the same storage. False when the
// run stops.
bool Pipeline::HandOverPart(Block& block, int row, bool onWriter) {
  if (onWriter) {
    if (!WriteBlock(block)) return false;
    rowsWritten_.store(row - 1, std::memory_order_relaxed);
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  block.state = State::kPartReady;
  block.partRow = row;
  writerWake_.notify_one();
  partWritten_.wait(lock, [&] { return block.state == State::kComputing || stopping_ || failed_; });
  return block.state == State::kComputing && !stopping_ && !failed_;
}

// Appends the block's lines to the level files with the writes the run on
// one thread makes, and empties the storage; false when a write failed.
bool Pipeline::WriteBlock(Block& block) {
  std::uint32_t taken[kMaxLevels] = {};    // a level's bytes appended
  std::uint32_t seen[kMaxLevels] = {};     // a level's bytes in the pieces passed
  std::uint32_t fits[kMaxLevels];          // a level's bytes its writer takes before a write
  std::uint16_t chunk[kMaxLevels];         // where the bytes not yet appended start
  std::uint16_t offset[kMaxLevels] = {};
  for (int r = 0; r < levelCount_; ++r) {
    fits[r] = static_cast<std::uint32_t>(std::min<std::size_t>(files_[r]->Unfilled(), UINT32_MAX));
    chunk[r] = block.levelLines[r].first;
  }
  const auto append = [&](int r, std::uint32_t upTo) {
    while (taken[r] < upTo) {
      if (offset[r] == block.used[chunk[r]]) {
        chunk[r] = block.next[chunk[r]];
        offset[r] = 0;
        continue;
      }
      const std::uint32_t count = std::min<std::uint32_t>(block.used[chunk[r]] - offset[r], upTo - taken[r]);
      files_[r]->Write(std::string_view(block.text + chunk[r] * kChunk + offset[r], count));
      offset[r] = static_cast<std::uint16_t>(offset[r] + count);
      taken[r] += count;
    }
  };
  bool written = true;
  for (int p = 0; p < block.pieceCount; ++p) {
    const Piece piece = block.pieces[p];
    const int r = static_cast<int>(piece.level);
    seen[r] = piece.end;
    if (piece.end <= fits[r]) continue;
    // This piece brings on a write of level r: every level takes its lines
    // before it first, as the cells before it had been written.
    for (int q = 0; q < levelCount_; ++q) append(q, q == r ? taken[q] : seen[q]);
    append(r, piece.end);
    if (PendingIoError() != 0) {
      written = false;
      break;
    }
    fits[r] = taken[r] + static_cast<std::uint32_t>(std::min<std::size_t>(files_[r]->Unfilled(), UINT32_MAX));
  }
  for (int r = 0; r < levelCount_; ++r) {
    if (written) append(r, seen[r]);
    block.levelLines[r] = LevelLines{};
  }
  block.chunksTaken = 0;
  block.pieceCount = 0;
  if (!written) ForwardSizeLimitSignal();
  return written;
}

}  // namespace contour_rows
