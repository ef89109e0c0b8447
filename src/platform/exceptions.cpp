/*
 * Copies exception messages into caller buffers and composes the file error's text.
 */
#include "platform/exceptions.h"

#include <cstring>

bool CException::GetErrorMessage(char* buffer, size_t maxLength, unsigned*) const {
    if (buffer == nullptr || maxLength == 0) {
        return true;
    }
    // One byte is kept for the NUL, so with maxLength 5 "out of memory" becomes "out "; the zero
    // check above keeps the subtraction from wrapping.
    size_t n = message_.size() < maxLength - 1 ? message_.size() : maxLength - 1;
    std::memcpy(buffer, message_.data(), n);
    buffer[n] = '\0';
    return true;
}

CFileException::CFileException(Cause cause, int osError, std::string fileName)
    : CException("cannot write " + fileName + ": " + std::strerror(osError)),
      cause_(cause),
      osError_(osError),
      fileName_(std::move(fileName)) {}
