/*
 * Builds the program's exceptions and reduces whatever was thrown to one cause with one number.
 * Inside a catch block CurrentErrorCause yields that cause, and InternalErrorText formats its
 * code: AppError::kNoMemory gives "Internal Error (0x20000102)".
 */
#include "platform/error.h"

#include <cstdio>
#include <cstring>
#include <new>

uint32_t InternalErrorCause::code() const {
    if (const AppError* error = std::get_if<AppError>(&cause_)) {
        return static_cast<uint32_t>(*error);
    }
    // The socket number wins when both are set; a Failure with neither gives 0, the same as an
    // unknown cause.
    if (const Failure* failure = std::get_if<Failure>(&cause_)) {
        return static_cast<uint32_t>(failure->socketError != 0 ? failure->socketError
                                                               : failure->systemError);
    }
    return 0;
}

std::string InternalErrorText(const InternalErrorCause& cause) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Internal Error (0x%08x)", cause.code());
    return buf;
}

// The base is built before the members, so the message reads fileName before it is moved from.
FileError::FileError(int osError, std::string fileName)
    : Error(AppError::kLogFile, "cannot write " + fileName + ": " + std::strerror(osError)),
      osError_(osError),
      fileName_(std::move(fileName)) {}

MissingTextError::MissingTextError(unsigned id)
    : Error(AppError::kNoText, "resource not found: " + std::to_string(id)), id_(id) {}

Error OutOfMemory() {
    return Error(AppError::kNoMemory, "out of memory");
}

InternalErrorCause CurrentErrorCause() noexcept {
    // A bare throw with no exception being handled would call std::terminate.
    if (!std::current_exception()) {
        return {};
    }
    try {
        throw;
    } catch (const Error& e) {
        // Copying the cause can allocate, and the handlers below do not cover this one: a
        // bad_alloc leaving it would end the process, as the function is noexcept.
        try {
            return e.cause();
        } catch (const std::bad_alloc&) {  // no room for a copy of it
            return AppError::kNoMemory;
        }
    } catch (const std::bad_alloc&) {
        return AppError::kNoMemory;
    } catch (...) {
        return {};
    }
}

std::string FormatSystemMessage(int systemError) {
    if (systemError <= 0 || systemError >= 4096) {  // errno values are small; ours are not errno
        return {};
    }
    char buf[256];
    // GNU strerror_r: returns the text, which may or may not live in buf.
    const char* text = strerror_r(systemError, buf, sizeof buf);
    if (text == nullptr || *text == '\0') {
        return {};
    }
    return std::string(text) + "\r\n";
}
