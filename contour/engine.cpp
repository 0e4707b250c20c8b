// The level files' text over a grid in memory: isoliner's own rows and
// cells (ContourCells, ContourCell, AppendCellSegments), with rows cut into
// chunks of at most kMaxRowNodes nodes that share their edge nodes, each
// with its own Columns, and the levels in groups of up to kMaxLevels.
//
// The work is a sequence of pieces, one row of one chunk each, in the order
// the text of a level takes them (row by row, each row's chunks from the
// left), for every group of levels in turn. A unit is a run of pieces; the
// units are made on the workers into slots of their own and handed to the
// sink in order.
#include "contour/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "contour/cell.h"
#include "contour/engine_work.h"
#include "contour/run_memory.h"
#include "contour/run_rows.h"

namespace {

using namespace contour_rows;

// A unit is about this many cells: small enough to keep the slots' text
// small and the workers busy to the end, large enough that handing it on
// costs little against it.
constexpr std::int64_t kCellsAUnit = 8192;

// A level's text while a unit is made, in run memory.
class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { ReleaseRunMemory(data_); }

  const char* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  void Clear() { size_ = 0; }
  // Where room bytes may be written, or nullptr without memory.
  char* Room(std::size_t room) {
    if (capacity_ - size_ >= room) return data_ + size_;
    const std::size_t wanted = std::max(2 * capacity_, size_ + room + 4096);
    char* const grown = static_cast<char*>(TryAllocateRunMemory(wanted));
    if (grown == nullptr) return nullptr;
    if (size_ > 0) std::memcpy(grown, data_, size_);
    ReleaseRunMemory(data_);
    data_ = grown;
    capacity_ = wanted;
    return data_ + size_;
  }
  void Appended(const char* end) { size_ = static_cast<std::size_t>(end - data_); }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A slot's text, one buffer a level of the group, for ContourCells.
struct SlotSink {
  TextBuffer* levels;
  static bool Takes(std::uint32_t) { return true; }
  bool Append(int r, const PreparedCell& cell, const double& level, bool mirror) {
    TextBuffer& text = levels[r];
    char* const room = text.Room(kCellText);
    if (room == nullptr) return false;
    text.Appended(AppendCellSegments(cell, level, mirror, room));
    return true;
  }
};

// Up to kMaxLevels levels of one pass: the values with data (a NaN level has
// no text) and the level each stands for.
struct LevelGroup {
  CellWork work;  // without columns: each chunk has its own
  int levels[kMaxLevels];
};

struct LevelTextRun {
  LevelTextRun(const GridFrame& f, const double* values, const LevelTextSink& s) : frame(f), z(values), sink(s) {}
  const GridFrame& frame;
  const double* z;
  const LevelTextSink& sink;
  std::int64_t chunks = 0;       // a row's chunks
  std::int64_t pieces = 0;       // (rows - 1) * chunks
  std::int64_t piecesAUnit = 1;
  std::int64_t unitsAGroup = 0;
  std::vector<Columns> columns;  // of each chunk
  std::vector<LevelGroup> groups;
  std::vector<TextBuffer> text;  // slot s, level slot r: text[s * kMaxLevels + r]

  int ChunkNodes(std::int64_t chunk) const {
    return static_cast<int>(std::min<std::int64_t>(kMaxRowNodes, frame.columns - chunk * (kMaxRowNodes - 1)));
  }
};

// Ranks of nodes of one chunk's row.
void RanksOfRow(const LevelRanks& ranks, const double* row, int nodes, Rank* out) {
  for (int k = 0; k < nodes; ++k) out[k] = RankOrNoData(ranks, row[k]);
}

bool MakeTextUnit(void* context, std::int64_t unit, int slot, engine_work::Shared& shared) {
  LevelTextRun& run = *static_cast<LevelTextRun*>(context);
  const LevelGroup& group = run.groups[static_cast<std::size_t>(unit / run.unitsAGroup)];
  TextBuffer* const text = &run.text[static_cast<std::size_t>(slot) * kMaxLevels];
  for (int r = 0; r < kMaxLevels; ++r) text[r].Clear();
  SlotSink sink{text};
  CellWork work = group.work;
  Rank belowRanks[kMaxRowNodes];
  Rank hereRanks[kMaxRowNodes];
  const std::int64_t first = unit % run.unitsAGroup * run.piecesAUnit;
  const std::int64_t last = std::min(first + run.piecesAUnit, run.pieces);
  const std::int64_t columns = run.frame.columns;
  for (std::int64_t piece = first; piece < last; ++piece) {
    if (shared.stop.load(std::memory_order_relaxed)) return true;
    const std::int64_t j = 2 + piece / run.chunks;
    const std::int64_t chunk = piece % run.chunks;
    const int nodes = run.ChunkNodes(chunk);
    const std::int64_t offset = chunk * (kMaxRowNodes - 1);
    double* const below = const_cast<double*>(run.z + (j - 2) * columns + offset);
    double* const here = below + columns;
    // With one chunk a row, the row below is the last piece's row.
    if (run.chunks == 1 && piece > first) {
      std::copy_n(hereRanks, nodes, belowRanks);
    } else {
      RanksOfRow(work.levelRanks, below, nodes, belowRanks);
    }
    RanksOfRow(work.levelRanks, here, nodes, hereRanks);
    work.columns = &run.columns[static_cast<std::size_t>(chunk)];
    const RowCoordinates y = ComputeRow(run.frame.y0, run.frame.dy, j);
    const RowPair rows{below, here, belowRanks, hereRanks};
    if (ContourCells<true>(work, y, rows, 2, nodes, sink) != nodes + 1) return false;
  }
  shared.progress.fetch_add(last - first, std::memory_order_relaxed);
  return true;
}

std::size_t TextHeld(void* context, int slot) {
  const LevelTextRun& run = *static_cast<const LevelTextRun*>(context);
  std::size_t bytes = 0;
  for (int r = 0; r < kMaxLevels; ++r) bytes += run.text[static_cast<std::size_t>(slot) * kMaxLevels + r].Size();
  return bytes;
}

bool HandTextUnit(void* context, std::int64_t unit, int slot) {
  LevelTextRun& run = *static_cast<LevelTextRun*>(context);
  const LevelGroup& group = run.groups[static_cast<std::size_t>(unit / run.unitsAGroup)];
  const TextBuffer* const text = &run.text[static_cast<std::size_t>(slot) * kMaxLevels];
  for (int r = 0; r < group.work.levelRanks.count; ++r) {
    if (text[r].Size() == 0) continue;
    if (!run.sink.append(run.sink.context, group.levels[r], text[r].Data(), text[r].Size())) return false;
  }
  return true;
}

std::vector<LevelGroup> GroupsOf(const double* levels, int levelCount) {
  std::vector<LevelGroup> groups;
  LevelGroup group{};
  int count = 0;
  const auto close = [&] {
    group.work.levelRanks = RanksOf(group.work.levelValues, count);
    groups.push_back(group);
    group = LevelGroup{};
    count = 0;
  };
  for (int level = 0; level < levelCount; ++level) {
    if (std::isnan(levels[level])) continue;
    group.work.levelValues[count] = levels[level];
    group.levels[count++] = level;
    if (count == kMaxLevels) close();
  }
  if (count > 0) close();
  return groups;
}

}  // namespace

double EvenLevel(Real6 minimum, Real6 increment, int r) {
  return Real6ToDouble(ToReal6(FromReal6(minimum) + static_cast<long double>(r) * FromReal6(increment)));
}

void LevelFileFirstLine(double level, char (&out)[18]) {
  const FieldText field = FieldTextOf(level);
  std::memcpy(out, field.text, kFieldWidth);
  out[kFieldWidth] = '\r';
  out[kFieldWidth + 1] = '\n';
}

EngineEnd ContourLevelText(const GridFrame& frame, const double* z, const double* levels, int levelCount,
                           int threads, const LevelTextSink& sink, const EngineCalls& calls) {
  if (frame.columns < 2 || frame.rows < 2 || levelCount <= 0) return EngineEnd::kWhole;
  const int workers = engine_work::WorkerCount(threads);
  LevelTextRun run(frame, z, sink);
  run.chunks = (frame.columns - 2) / (kMaxRowNodes - 1) + 1;
  run.pieces = (frame.rows - 1) * run.chunks;
  const std::int64_t cellsAPiece = std::min<std::int64_t>(frame.columns - 1, kMaxRowNodes - 1);
  run.piecesAUnit = std::max<std::int64_t>(1, kCellsAUnit / cellsAPiece);
  run.unitsAGroup = (run.pieces + run.piecesAUnit - 1) / run.piecesAUnit;
  // Room ahead for a caller's thread that is slow to be woken; each slot's
  // buffers are touched afresh, and the text held is bounded apart
  // (kMostHeld).
  const int slots = 4 * workers;
  try {
    run.groups = GroupsOf(levels, levelCount);
    run.columns.resize(static_cast<std::size_t>(run.chunks));
    run.text = std::vector<TextBuffer>(static_cast<std::size_t>(slots) * kMaxLevels);
  } catch (const std::bad_alloc&) {
    return EngineEnd::kNoMemory;
  }
  for (std::int64_t chunk = 0; chunk < run.chunks; ++chunk) {
    FillColumns(run.columns[static_cast<std::size_t>(chunk)], frame.x0, frame.dx, 1 + chunk * (kMaxRowNodes - 1),
                run.ChunkNodes(chunk));
  }
  engine_work::OrderedWork work;
  work.context = &run;
  work.units = run.unitsAGroup * static_cast<std::int64_t>(run.groups.size());
  work.slots = slots;
  work.progressTotal = run.pieces * static_cast<std::int64_t>(run.groups.size());
  work.make = MakeTextUnit;
  work.hand = HandTextUnit;
  work.held = TextHeld;
  return engine_work::RunInOrder(work, workers, calls);
}
