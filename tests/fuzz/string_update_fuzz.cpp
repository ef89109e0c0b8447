// Sequences of appends to a growable string, with allocations made to fail
// at chosen points: the string must always hold exactly what was appended,
// NUL-terminated, and stay untouched by an append that fails.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "remote_access/ras_memory.h"
#include "remote_access/ras_string.h"

namespace {
// Appending the string to itself doubles it: stop before that costs more
// time than it finds.
constexpr uint32_t kSelfAppendLimit = 256 * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    String* string = StringNew();
    FUZZ_CHECK(string != nullptr, "StringNew");
    std::string model;
    while (!input.empty()) {
        const uint8_t op = input.Byte();
        if (op % 8 == 7) {
            // The next few allocations succeed, then they fail.
            RasMemoryFailAfter(op / 8 % 4);
            continue;
        }
        if (op % 8 == 6) {
            RasMemoryFailAfter(-1);
            continue;
        }
        std::string bytes;
        if (op % 8 == 5 && string->data != nullptr && string->length < kSelfAppendLimit) {
            // Appends a piece of the string itself.
            const uint32_t from = input.Word() % (string->length + 1);
            bytes.assign(string->data + from, string->length - from);
        } else {
            bytes = input.Take(op % 8 == 4 ? input.Word() : input.Byte() % 80);
        }
        const uint32_t capacityBefore = string->capacity;
        const int ok = StringUpdate(string, bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (ok) {
            model += bytes;
        } else {
            FUZZ_CHECK(string->capacity == capacityBefore, "capacity changed by a failure");
        }
        FUZZ_CHECK(string->length == model.size(), std::to_string(string->length));
        if (string->data != nullptr) {
            FUZZ_CHECK(std::memcmp(string->data, model.data(), model.size()) == 0, "contents");
            FUZZ_CHECK(string->data[string->length] == '\0', "terminator");
            FUZZ_CHECK(string->capacity > string->length && string->capacity % 64 == 0,
                       std::to_string(string->capacity));
        } else {
            FUZZ_CHECK(model.empty() && string->capacity == 0, "no buffer");
        }
    }
    RasMemoryFailAfter(-1);
    StringFree(string);
    return 0;
}
