/*
 * Builds failure values whose texts are finished at creation, except when the system error is
 * still to come from an earlier failure. RasMakeError prints the location and message and appends
 * the system text at once; given RAS_SYSTEM_ERROR_OF_TRAIL it leaves that text out, and
 * RasTrail::Add supplies it from the failure kept before. Appended text goes through AppendCut, so
 * no message outgrows its fixed size.
 */
#include "remote_access/ras_error.h"

#include <cstdarg>
#include <cstdio>

#include "platform/error.h"
#include "platform/socket_error.h"

namespace {

constexpr size_t SYSTEM_TEXT_SIZE = 1024;  // longest system text taken, with its NUL

// Appends `text` to `buffer`, cutting what does not fit in `size` bytes
// with a NUL.
void AppendCut(std::string& buffer, size_t size, const std::string& text) {
    if (buffer.size() + 1 >= size) {
        return;
    }
    // One byte of `size` stays reserved for a NUL: at size 2048, a 2000-byte buffer takes 47 more.
    buffer += text.substr(0, size - 1 - buffer.size());
}

void AppendSystemText(std::string& message, int systemError) {
    // Catches 0 and also the negative RAS_SYSTEM_ERROR_OF_TRAIL, which the cast below would turn
    // into a huge unsigned number.
    if (systemError <= 0) {
        return;
    }
    std::string text = FormatSystemMessage(static_cast<uint32_t>(systemError));
    if (text.size() > SYSTEM_TEXT_SIZE - 1) {
        text.resize(SYSTEM_TEXT_SIZE - 1);
    }
    AppendCut(message, RAS_ERROR_MESSAGE_SIZE, " :");
    AppendCut(message, RAS_ERROR_MESSAGE_SIZE, text);
}

}  // namespace

RasError RasMakeError(const char* operation, const char* module, RasSite site, int code,
                      int systemError, const char* format, ...) {
    RasError error;
    error.code = code;
    error.site = site;
    error.systemError = systemError;

    char location[RAS_ERROR_LOCATION_SIZE] = {};
    std::snprintf(location, sizeof location, "%s at %s line %u", operation, module, site.line);
    error.location = location;

    if (format != nullptr) {
        char message[RAS_ERROR_MESSAGE_SIZE] = {};
        va_list args;
        va_start(args, format);
        // One byte short of the whole, so the system text can still show.
        std::vsnprintf(message, sizeof message - 1, format, args);
        va_end(args);
        error.message = message;
    }
    AppendSystemText(error.message, systemError);
    return error;
}

const RasError& RasTrail::Add(RasError error) {
    // Has to read `last_` before it is replaced below; the text is appended here because
    // RasMakeError skipped it.
    if (error.systemError == RAS_SYSTEM_ERROR_OF_TRAIL) {
        error.systemError = last_.systemError;
        AppendSystemText(error.message, error.systemError);
    }
    last_ = std::move(error);
    return last_;
}

int RasSocketErrorCode(int wsaError) {
    switch (wsaError) {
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
