/*
 * Hands out run memory through one replaceable function pointer; release does not consult it, so
 * blocks may outlive a change of allocator.
 */
#include "contour/run_memory.h"

#include <new>

namespace {

void* DefaultAllocate(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }

// Never null, as SetRunAllocator turns nullptr into DefaultAllocate; TryAllocateRunMemory
// therefore calls it unchecked.
RunAllocator allocate = DefaultAllocate;

}  // namespace

RunAllocator SetRunAllocator(RunAllocator allocator) {
  const RunAllocator before = allocate;
  allocate = allocator != nullptr ? allocator : DefaultAllocate;
  return before;
}

void* TryAllocateRunMemory(std::size_t bytes) { return allocate(bytes); }

void ReleaseRunMemory(void* memory) { ::operator delete(memory); }
