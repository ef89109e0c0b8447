#include "platform/error.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "resources/resource_text.h"

FileError::FileError(int osError, std::string fileName)
    : Error(APP_ERROR_LOG_FILE, "cannot write " + fileName + ": " + std::strerror(osError)),
      osError_(osError),
      fileName_(std::move(fileName)) {}

Error OutOfMemory() {
    return Error(APP_ERROR_NO_MEMORY, "out of memory");
}

uint32_t CurrentErrorCode() noexcept {
    if (!std::current_exception()) {
        return 0;
    }
    try {
        throw;
    } catch (const Error& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return APP_ERROR_NO_MEMORY;
    } catch (const MissingTextError&) {
        return APP_ERROR_NO_TEXT;
    } catch (...) {
        return 0;
    }
}

std::string InternalErrorText(uint32_t code) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Internal Error (0x%08x)", code);
    return buf;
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
