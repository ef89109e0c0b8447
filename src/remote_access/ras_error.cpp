#include "remote_access/ras_error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "platform/winsock.h"
#include "remote_access/ras_memory.h"

namespace {

constexpr size_t SYSTEM_TEXT_SIZE = 1024;  // longest system text taken, with its NUL

// Owns the thread's record and frees it when the thread ends.
struct ThreadRecord {
    RasError* record = nullptr;
    ~ThreadRecord() { RasFree(record); }
};
thread_local ThreadRecord t_record;

// The thread's record, zeroed on first use; null when it cannot be had.
// A failed allocation is tried again on the next call.
RasError* ThreadError() {
    if (t_record.record == nullptr) {
        t_record.record = static_cast<RasError*>(RasCalloc(1, sizeof(RasError)));
    }
    return t_record.record;
}

// Appends `text` to the NUL-terminated `buffer` of `size` bytes, cutting
// what does not fit.
void AppendCut(char* buffer, size_t size, const char* text, size_t textLength) {
    size_t used = std::strlen(buffer);
    if (used + 1 >= size) {
        return;
    }
    size_t room = size - 1 - used;
    size_t count = textLength < room ? textLength : room;
    std::memcpy(buffer + used, text, count);
    buffer[used + count] = '\0';
}

}  // namespace

void RasSetLastError(const char* operation, const char* module, unsigned line, int code,
                     const char* format, ...) {
    // Before anything else: the steps below may change errno.
    const int systemError = errno;

    RasError* error = ThreadError();
    if (error == nullptr) {
        return;
    }
    error->code = code;

    std::memset(error->location, 0, sizeof error->location);
    std::snprintf(error->location, sizeof error->location, "%s at %s line %u", operation, module,
                  line);

    std::memset(error->message, 0, sizeof error->message);
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        // One byte short of the record, so the system text can still show.
        std::vsnprintf(error->message, sizeof error->message - 1, format, args);
        va_end(args);
    }

    if (systemError != 0) {
        std::string text = FormatSystemMessage(static_cast<uint32_t>(systemError));
        if (text.size() > SYSTEM_TEXT_SIZE - 1) {
            text.resize(SYSTEM_TEXT_SIZE - 1);
        }
        AppendCut(error->message, sizeof error->message, " :", 2);
        AppendCut(error->message, sizeof error->message, text.data(), text.size());
    }
}

const RasError* RasGetLastError() {
    RasError* error = ThreadError();
    if (error != nullptr) {
        return error;
    }
    // Built once, never written afterwards: threads may share it.
    static const RasError fallback = [] {
        RasError record{};
        record.code = RAS_ERR_FATAL;
        std::snprintf(record.location, sizeof record.location, "%s at %s line %u",
                      "RasGetLastError", "error", static_cast<unsigned>(__LINE__));
        std::snprintf(record.message, sizeof record.message, "%s", "fatal error occured");
        return record;
    }();
    return &fallback;
}

int RasSocketErrorCode() {
    switch (WSAGetLastError()) {
        case WSAEADDRNOTAVAIL:
        case WSAENETUNREACH:
        case WSAECONNABORTED:
        case WSAECONNRESET:
        case WSAETIMEDOUT:
        case WSAECONNREFUSED:
        case WSAEHOSTUNREACH:
        case WSAHOST_NOT_FOUND:
            return RAS_ERR_NETWORK;
        default:
            return RAS_ERR_FATAL;
    }
}
