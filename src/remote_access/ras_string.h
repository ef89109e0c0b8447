// A growable heap byte string for protocol text. Holds any bytes; once
// allocated, data is always NUL-terminated after `length` bytes.
#pragma once

#include <cstdint>

struct String {
    char* data;         // null until the first append
    uint32_t length;    // bytes stored, without the terminating NUL
    uint32_t capacity;  // bytes allocated for data, a multiple of 64
};

// A new empty string, or null after recording a failure.
String* StringNew();

// Appends `count` bytes and keeps the terminator. Returns 1, or 0 after
// recording a failure (the string is then unchanged).
int StringUpdate(String* string, const void* bytes, uint32_t count);

// Frees the buffer and the record. Null is allowed.
void StringFree(String* string);
