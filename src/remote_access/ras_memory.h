// Heap allocation for the remote-access modules. Every record and buffer
// of the family goes through here, so a test can make allocations fail and
// walk the "malloc failed" paths.
#pragma once

#include <cstddef>

void* RasMalloc(size_t size);
void* RasCalloc(size_t count, size_t size);
void* RasRealloc(void* block, size_t size);
void RasFree(void* block);

// Test seam: on the calling thread, let `count` more allocations succeed and
// fail every one after them (null, errno ENOMEM). A negative count turns
// the failures off again.
void RasMemoryFailAfter(long count);
