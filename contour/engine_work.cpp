/*
 * Makes units of work on a pool of threads and passes the results on in unit order on the caller's
 * thread. Workers claim unit numbers in rising order, fill the slot given by unit modulo slots
 * with the mutex released, then mark it ready. The caller's loop waits for the slot of the next
 * unit due, hands it on and frees it, which lets the claims move forward. If no thread can be
 * started, the caller makes and hands on each unit itself.
 */
#include "contour/engine_work.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "contour/pipeline.h"

namespace engine_work {

namespace {

constexpr int kMostWorkers = 64;
constexpr auto kProgressEvery = std::chrono::milliseconds(50);
// Bounds the caller's sleep, so progress is still polled and a stop noticed while a long unit is
// being made.
constexpr auto kWaitAtMost = std::chrono::milliseconds(10);

enum class SlotState : std::uint8_t { kFree, kMaking, kReady, kNoMemory };

class Run {
 public:
  Run(const OrderedWork& work, const EngineCalls& calls) : work_(work), calls_(calls) {}

  EngineEnd Go(int workers) {
    try {
      states_.assign(static_cast<std::size_t>(work_.slots), SlotState::kFree);
      heldBy_.assign(static_cast<std::size_t>(work_.slots), 0);
      // Reserved here, inside the try, so that the resize in StartWorkers cannot throw.
      threads_.reserve(static_cast<std::size_t>(workers));
    } catch (const std::bad_alloc&) {
      return EngineEnd::kNoMemory;
    }
    StartWorkers(workers);
    const EngineEnd end = threads_.empty() ? MakeHere() : HandOn();
    {
      // Set under the mutex: a worker that has just read stop as false would otherwise miss the
      // wake-up and sleep on, and the join would hang.
      std::lock_guard<std::mutex> lock(mutex_);
      shared_.stop.store(true);
    }
    workerWake_.notify_all();
    for (pthread_t thread : threads_) pthread_join(thread, nullptr);
    return end;
  }

 private:
  void StartWorkers(int workers) {
    threads_.resize(static_cast<std::size_t>(workers));  // room reserved
    // Shrinks to the number of threads actually started, so only those are joined; none leads to
    // MakeHere.
    threads_.resize(static_cast<std::size_t>(contour_rows::StartRunThreads(WorkerMain, this, threads_.data(), workers)));
  }

  static void* WorkerMain(void* run) {
    static_cast<Run*>(run)->WorkerLoop();
    return nullptr;
  }

  void WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!shared_.stop.load()) {
      if (claimed_ >= work_.units) return;
      // With 8 slots and handed_ at 3, unit 11 must wait, since its slot 3 still belongs to unit
      // 3. The byte limit spares the unit due next (claimed_ equals handed_): refusing it would
      // leave the caller waiting forever.
      if (claimed_ >= handed_ + work_.slots || (claimed_ > handed_ && held_ >= kMostHeld)) {
        workerWake_.wait(lock);
        continue;
      }
      const std::int64_t unit = claimed_++;
      const std::size_t slot = static_cast<std::size_t>(unit % work_.slots);
      states_[slot] = SlotState::kMaking;
      lock.unlock();
      const bool made = work_.make(work_.context, unit, static_cast<int>(slot), shared_);
      const std::size_t held = made && work_.held != nullptr ? work_.held(work_.context, static_cast<int>(slot)) : 0;
      lock.lock();
      // A maker cut short by stop may return true as well; HandOn has ended by then, so that slot
      // is never handed on.
      states_[slot] = made ? SlotState::kReady : SlotState::kNoMemory;
      held_ += held;
      heldBy_[slot] = held;
      callerWake_.notify_one();
    }
  }

  // Whether the run goes on; calls progress when it is due.
  bool KeepGoing(bool force = false) {
    if (calls_.progress == nullptr) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastProgress_ < kProgressEvery) return true;
    lastProgress_ = now;
    return calls_.progress(calls_.context, shared_.progress.load(std::memory_order_relaxed), work_.progressTotal);
  }

  EngineEnd HandOn() {
    if (!KeepGoing(true)) return EngineEnd::kStopped;
    std::unique_lock<std::mutex> lock(mutex_);
    while (handed_ < work_.units) {
      const std::size_t slot = static_cast<std::size_t>(handed_ % work_.slots);
      const SlotState state = states_[slot];
      // Seen only when this unit's turn comes, so all units before it have been handed on.
      if (state == SlotState::kNoMemory) return EngineEnd::kNoMemory;
      if (state == SlotState::kReady) {
        // The slot stays out of the workers' reach while unlocked, because handed_ has not yet
        // moved past it.
        lock.unlock();
        if (!work_.hand(work_.context, handed_, static_cast<int>(slot))) return EngineEnd::kSinkFailed;
        lock.lock();
        states_[slot] = SlotState::kFree;
        held_ -= heldBy_[slot];
        heldBy_[slot] = 0;
        ++handed_;
        workerWake_.notify_one();
      } else {
        callerWake_.wait_for(lock, kWaitAtMost);
      }
      lock.unlock();
      const bool goOn = KeepGoing();
      lock.lock();
      if (!goOn) return EngineEnd::kStopped;
    }
    lock.unlock();
    return KeepGoing(true) ? EngineEnd::kWhole : EngineEnd::kStopped;
  }

  // Without a worker thread: every unit made and handed on here, in turn.
  EngineEnd MakeHere() {
    if (!KeepGoing(true)) return EngineEnd::kStopped;
    for (std::int64_t unit = 0; unit < work_.units; ++unit) {
      if (!work_.make(work_.context, unit, 0, shared_)) return EngineEnd::kNoMemory;
      if (!work_.hand(work_.context, unit, 0)) return EngineEnd::kSinkFailed;
      if (!KeepGoing()) return EngineEnd::kStopped;
    }
    return KeepGoing(true) ? EngineEnd::kWhole : EngineEnd::kStopped;
  }

  const OrderedWork& work_;
  const EngineCalls& calls_;
  Shared shared_;
  std::vector<SlotState> states_;
  std::vector<std::size_t> heldBy_;  // the bytes of each ready slot
  std::size_t held_ = 0;             // of all of them
  std::vector<pthread_t> threads_;
  std::mutex mutex_;
  std::condition_variable workerWake_;  // a slot was freed, or the run ends
  std::condition_variable callerWake_;  // a unit was made
  std::int64_t claimed_ = 0;            // units taken by workers
  std::int64_t handed_ = 0;             // units handed on, in order
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace

int WorkerCount(int threads) {
  const int chosen = threads > 0 ? threads : contour_rows::ChosenRunThreads().threads;
  return std::clamp(chosen, 1, kMostWorkers);
}

EngineEnd RunInOrder(const OrderedWork& work, int workers, const EngineCalls& calls) {
  // Without units no thread starts and progress is not called.
  if (work.units <= 0) return EngineEnd::kWhole;
  Run run(work, calls);
  return run.Go(workers);
}

}  // namespace engine_work
