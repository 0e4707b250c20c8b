// The contour run on several threads: the run's own thread reads the grid
// in order and hands its rows on in blocks; worker threads make the cells of
// a block at every level into the block's storage; one writer thread appends
// the blocks to the level files strictly in row order, exactly as the run
// on one thread would have written them, write for write.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "contour/run_rows.h"

namespace contour_rows {

// How a run divides its work: threads in all (1: the run on its own thread
// alone, the reference every other division is held to) and rows a block.
struct RunThreads {
  int threads = 1;
  int blockRows = 32;
};
inline constexpr int kMaxRunThreads = 16;

// The environment variable ISOLINER_THREADS (1 to kMaxRunThreads) when set,
// else the cores this process may run on, at most kDefaultThreadCap; or what
// SetRunThreads set last.
RunThreads ChosenRunThreads();
// For tests and benchmarks: the division every later run takes; threads 0
// puts back the choice above.
void SetRunThreads(RunThreads division);

// Starts up to count threads of main(argument) into threads, each with a
// stack of 1 MiB and every signal blocked but the faults; returns how many
// started.
int StartRunThreads(void* (*main)(void*), void* argument, pthread_t* threads, int count);

// Called on the run's thread while it waits for the other threads, at least
// every 10 ms, with the rows whose lines are all in the level files' writers
// (from 1, as the first row has no cells).
struct WaitCall {
  void (*call)(void* context, int rowsWritten);
  void* context;
};

class Pipeline {
 public:
  // For the run of work over rows of nodes values, into files[0 ..
  // levelCount - 1] (already open, their first lines written).
  Pipeline(const ContourJob& job, const CellWork& work, TextWriter* const* files, int nodes, int levelCount,
           RunThreads division, WaitCall waiting);
  ~Pipeline();  // the threads stopped and joined, the storage released
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Takes the storage (without stopping the program when there is no
  // memory) and starts the threads; false, having started none, when either
  // fails: the run then goes on on its own thread.
  bool Start();

  // The row before the next one read.
  void SetRowBefore(const double* row);
  // Where row j, the one after the last read, is read to; null once a write
  // has failed. Waits for storage when every block is in use.
  double* RowFor(int j);
  // The row before the one RowFor gave.
  const double* RowBefore() const;
  // The row RowFor gave is read whole.
  void RowRead();
  // Hands on the rows read and waits until all of them are written; false
  // when a write failed. The level files' writers are then the run's own
  // thread's again until the next RowFor.
  bool Drain();
  // The rows whose lines are all in the level files' writers.
  int RowsWritten() const { return rowsWritten_.load(std::memory_order_relaxed); }

 private:
  enum class State { kFree, kFilling, kReady, kComputing, kPartReady, kDone };
  // A block's lines are kept in chunks of its storage, each holding lines
  // of one level; a level's lines are those of its chunks in order.
  static constexpr std::uint16_t kNoChunk = UINT16_MAX;
  struct Piece {  // one cell's lines at one level, in the order of cells and levels
    std::uint32_t level;
    std::uint32_t end;  // the length of the level's lines up to its end
  };
  struct LevelLines {
    std::uint16_t first = kNoChunk;  // its first chunk
    std::uint16_t last = kNoChunk;   // the chunk being filled
    std::uint32_t length = 0;
  };
  struct Block {
    State state = State::kFree;
    int firstRow = 0;  // the row of slot 1; slot 0 holds the row before
    int rows = 0;      // slots 1 .. rows read
    int partRow = 0;   // while kPartReady: the row whose cells the part stopped in
    double* values = nullptr;
    Rank* ranks = nullptr;
    char* text = nullptr;              // the chunks
    std::uint16_t* used = nullptr;     // bytes of each chunk taken
    std::uint16_t* next = nullptr;     // the next chunk of the same level
    int chunksTaken = 0;               // chunks from 0 on are in use
    Piece* pieces = nullptr;
    int pieceCount = 0;
    LevelLines levelLines[kMaxLevels] = {};
  };
  class Sink;

  double* Slot(Block& block, int slot) const { return block.values + static_cast<std::size_t>(slot) * nodes_; }
  void Submit(std::unique_lock<std::mutex>& lock);
  template <typename Done>
  void WaitOnRunThread(std::unique_lock<std::mutex>& lock, Done done);
  static void* WorkerMain(void* pipeline);
  static void* WriterMain(void* pipeline);
  void WorkerLoop();
  void WriterLoop();
  bool Compute(Block& block, bool onWriter);
  bool HandOverPart(Block& block, int row, bool onWriter);
  bool WriteBlock(Block& block);
  void Fail(std::unique_lock<std::mutex>& lock);

  const ContourJob& job_;
  const CellWork& work_;
  TextWriter* const* files_;
  const std::size_t nodes_;
  const int levelCount_;
  const RunThreads division_;
  const WaitCall waiting_;

  void* storage_ = nullptr;
  Block* blocks_ = nullptr;
  int blockCount_ = 0;
  int chunkCount_ = 0;  // chunks a block
  double* rowBefore_ = nullptr;
  int current_ = -1;  // the block being filled, or -1

  pthread_t threads_[kMaxRunThreads] = {};
  int started_ = 0;

  std::mutex mutex_;
  std::condition_variable workToDo_;    // workers: a block is ready
  std::condition_variable writerWake_;  // the writer: its next block moved on
  std::condition_variable partWritten_;  // workers: a part was written
  std::condition_variable runWake_;     // the run's thread: a block freed, or a failure
  long submitted_ = 0;                  // blocks handed on
  long written_ = 0;                    // blocks written, in order
  int idleWorkers_ = 0;                 // workers waiting for a block
  bool stopping_ = false;
  bool failed_ = false;
  std::atomic<int> rowsWritten_{1};
};

}  // namespace contour_rows
