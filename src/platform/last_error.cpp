#include "platform/last_error.h"

#include <cstdio>
#include <cstring>

namespace {
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastError() {
    return t_lastError;
}

void SetLastError(uint32_t code) {
    t_lastError = code;
}

std::string FormatSystemMessage(uint32_t code) {
    if (code == 0 || code >= 4096) {  // errno values are small; ours are not errno
        return {};
    }
    char buf[256];
    // GNU strerror_r: returns the text, which may or may not live in buf.
    const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
    if (text == nullptr || *text == '\0') {
        return {};
    }
    return std::string(text) + "\r\n";
}

std::string InternalErrorText() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Internal Error (0x%08x)", GetLastError());
    return buf;
}
