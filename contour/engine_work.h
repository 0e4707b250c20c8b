// The engine's division of work: units made on worker threads in any order,
// each into a slot of its own, and handed on on the caller's thread strictly
// in unit order, so that what a caller sees never depends on the threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "contour/engine.h"

namespace engine_work {

// What a unit's maker may look at while it works.
struct Shared {
  std::atomic<bool> stop{false};         // set when the run ends early: return soon
  std::atomic<std::int64_t> progress{0};  // work done, in the units of OrderedWork::progressTotal
};

struct OrderedWork {
  void* context = nullptr;
  std::int64_t units = 0;
  int slots = 1;                   // units made ahead of the one handed on, at most
  std::int64_t progressTotal = 0;  // what Shared::progress counts up to
  // Makes unit into slot, on any thread; false when memory ran out.
  bool (*make)(void* context, std::int64_t unit, int slot, Shared& shared) = nullptr;
  // Hands the unit in slot on, on the caller's thread; false stops the run
  // (the sink failed).
  bool (*hand)(void* context, std::int64_t unit, int slot) = nullptr;
  // The memory a made unit holds until it is handed on, or nullptr. While
  // the units made ahead hold kMostHeld bytes, the workers make no unit but
  // the next one to hand on.
  std::size_t (*held)(void* context, int slot) = nullptr;
};
inline constexpr std::size_t kMostHeld = std::size_t{64} << 20;

// The number of worker threads a run of threads (0: the run's own choice)
// takes.
int WorkerCount(int threads);

// Runs every unit of work on workers threads (the caller's thread only
// waits, hands units on and reports progress: before the first unit, at
// least every 50 ms, and at the end). A progress call that returns false
// stops the run (kStopped).
EngineEnd RunInOrder(const OrderedWork& work, int workers, const EngineCalls& calls);

}  // namespace engine_work
