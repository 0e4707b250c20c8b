// The contour run's heap memory, through one seam so that tests can make an
// allocation fail. A failed allocation is the run-time error stop 203 for
// isoliner's run (run.cpp), kNoMemory for the engine.
#pragma once

#include <cstddef>

using RunAllocator = void* (*)(std::size_t bytes);

// Replaces the allocator; nullptr puts back the default (operator new, nothrow).
// Memory it returns is released with operator delete.
// Returns the allocator in force before.
RunAllocator SetRunAllocator(RunAllocator allocator);

// Returns bytes of fresh memory, or ends the program through RuntimeErrorStop(203).
void* AllocateRunMemory(std::size_t bytes);
// The same for memory the run can do without: nullptr when there is none.
void* TryAllocateRunMemory(std::size_t bytes);
// Releases memory from AllocateRunMemory; nullptr is ignored.
void ReleaseRunMemory(void* memory);
