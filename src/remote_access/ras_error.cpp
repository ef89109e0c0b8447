#include "remote_access/ras_error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "platform/winsock.h"

namespace {

constexpr size_t SYSTEM_TEXT_SIZE = 1024;  // longest system text taken, with its NUL

thread_local RasError t_error;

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

void RasSetLastError(const char* operation, const char* module, RasSite site, int code,
                     const char* format, ...) {
    // Before anything else: the steps below may change errno.
    const int systemError = errno;

    RasError& error = t_error;
    error.code = code;
    error.site = site;

    std::memset(error.location, 0, sizeof error.location);
    std::snprintf(error.location, sizeof error.location, "%s at %s line %u", operation, module,
                  site.line);

    std::memset(error.message, 0, sizeof error.message);
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        // One byte short of the record, so the system text can still show.
        std::vsnprintf(error.message, sizeof error.message - 1, format, args);
        va_end(args);
    }

    if (systemError != 0) {
        std::string text = FormatSystemMessage(static_cast<uint32_t>(systemError));
        if (text.size() > SYSTEM_TEXT_SIZE - 1) {
            text.resize(SYSTEM_TEXT_SIZE - 1);
        }
        AppendCut(error.message, sizeof error.message, " :", 2);
        AppendCut(error.message, sizeof error.message, text.data(), text.size());
    }
}

const RasError* RasGetLastError() {
    return &t_error;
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
