// What a pin does with its allocator when its connection breaks.
#pragma once

#include "dshow.h"

// Decommits and releases the allocator a pin holds, and empties the slot.
inline void DropAllocator(IMemAllocator*& allocator) {
  if (!allocator) return;
  allocator->Decommit();
  allocator->Release();
  allocator = nullptr;
}
