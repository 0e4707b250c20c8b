/*
 * Both allocation calls go through one replaceable function pointer and differ only in how they
 * treat nullptr; release bypasses the pointer.
 */
#include "contour/run_memory.h"

#include <new>

#include "console/console.h"
#include "textfiles/textfiles.h"

namespace {

// Without nothrow a failure would throw std::bad_alloc and never reach the callers' nullptr
// handling.
void* DefaultAllocate(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }

RunAllocator allocate = DefaultAllocate;

}  // namespace

RunAllocator SetRunAllocator(RunAllocator allocator) {
  const RunAllocator before = allocate;
  allocate = allocator != nullptr ? allocator : DefaultAllocate;
  return before;
}

void* AllocateRunMemory(std::size_t bytes) {
  void* memory = allocate(bytes);
  if (memory == nullptr) RuntimeErrorStop(kErrorOutOfMemory);
  return memory;
}

void* TryAllocateRunMemory(std::size_t bytes) { return allocate(bytes); }

void ReleaseRunMemory(void* memory) { ::operator delete(memory); }
