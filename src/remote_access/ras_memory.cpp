/*
 * Wraps the C allocator with a per-thread countdown that each allocating call must pass before it
 * reaches the heap; freeing bypasses it.
 */
#include "remote_access/ras_memory.h"

#include <cerrno>
#include <cstdlib>

namespace {
thread_local long t_allocationsLeft = -1;  // negative: no failures injected

bool AllocationAllowed() {
    if (t_allocationsLeft < 0) {
        return true;
    }
    if (t_allocationsLeft == 0) {
        errno = ENOMEM;
        return false;
    }
    --t_allocationsLeft;
    return true;
}
}  // namespace

void* RasMalloc(size_t size) {
    return AllocationAllowed() ? std::malloc(size) : nullptr;
}

void* RasCalloc(size_t count, size_t size) {
    return AllocationAllowed() ? std::calloc(count, size) : nullptr;
}

void* RasRealloc(void* block, size_t size) {
    // A refused call leaves `block` allocated and unchanged, as a failed realloc does, so the
    // caller still owns it.
    return AllocationAllowed() ? std::realloc(block, size) : nullptr;
}

void RasFree(void* block) {
    std::free(block);
}

void RasMemoryFailAfter(long count) {
    t_allocationsLeft = count;
}
