/*
 * Grows a heap byte string in 64-byte steps. StringNew makes only the record, StringUpdate obtains
 * or enlarges the buffer as bytes arrive, and StringFree releases both.
 */
#include "remote_access/ras_string.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "remote_access/ras_error.h"
#include "remote_access/ras_memory.h"

namespace {

constexpr uint64_t STRING_ALIGNMENT = 64;

// Gives 0 for 0, 64 for 1 to 64 and 128 for 65.
uint64_t RoundUp(uint64_t size) {
    return (size + STRING_ALIGNMENT - 1) / STRING_ALIGNMENT * STRING_ALIGNMENT;
}

}  // namespace

String* StringNew() {
    String* string = static_cast<String*>(RasMalloc(sizeof(String)));
    if (string == nullptr) {
        RasSetLastError("StringNew", "string", __LINE__, RAS_ERR_FATAL, "malloc failed");
        return nullptr;
    }
    string->data = nullptr;
    string->length = 0;
    string->capacity = 0;
    return string;
}

int StringUpdate(String* string, const void* bytes, uint32_t count) {
    // 64-bit sums: a length near the 32-bit limit must not wrap around.
    const uint64_t needed = uint64_t{string->length} + count + 1;
    if (needed > string->capacity) {
        // Grows from the capacity, not the length: at capacity 64 and length 60, adding 10 bytes
        // gives 128.
        uint64_t capacity = RoundUp(uint64_t{string->capacity} + count);
        // Matters only for the first buffer: 64 bytes into an empty string round to 64, but the
        // NUL makes 65, so 128.
        if (capacity < RoundUp(needed)) {
            capacity = RoundUp(needed);
        }
        char* data = nullptr;
        if (capacity <= UINT32_MAX) {
            // Kept apart from string->data so that a failure leaves the old buffer reachable.
            data = static_cast<char*>(RasRealloc(string->data, capacity));
        } else {
            errno = ENOMEM;  // as the allocator says for a size it cannot give
        }
        if (data == nullptr) {
            RasSetLastError("StringUpdate", "string", __LINE__, RAS_ERR_FATAL, "alloc failed");
            return 0;
        }
        string->data = data;
        string->capacity = static_cast<uint32_t>(capacity);
    }
    // With a count of 0, `bytes` may be null, which memcpy does not allow.
    if (count > 0) {
        std::memcpy(string->data + string->length, bytes, count);
    }
    string->length += count;
    string->data[string->length] = '\0';
    assert(string->length + 1 <= string->capacity && string->capacity % STRING_ALIGNMENT == 0);
    return 1;
}

void StringFree(String* string) {
    if (string != nullptr) {
        RasFree(string->data);
        RasFree(string);
    }
}
