// The error kinds of the program's own machinery. Thrown by value, caught by
// reference; the catch-all handlers show the thread's last-error value, not
// anything the exception carries.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

class CException : public std::exception {
public:
    // Copies the message, cut to fit and NUL-terminated. Always true.
    virtual bool GetErrorMessage(char* buffer, size_t maxLength,
                                 unsigned* helpContext = nullptr) const;
    const char* what() const noexcept override { return message_.c_str(); }

protected:
    explicit CException(std::string message) : message_(std::move(message)) {}
    std::string message_;
};

// Out of memory in the program's own buffers.
class CMemoryException : public CException {
public:
    CMemoryException() : CException("out of memory") {}
};

// A string-table text (or other resource) that is not there.
class CResourceException : public CException {
public:
    CResourceException() : CException("resource not found") {}
};

// A file that cannot be opened or written.
class CFileException : public CException {
public:
    enum Cause { none = 0, generic = 1, fileNotFound = 2, accessDenied = 5, diskFull = 14 };
    CFileException(Cause cause, int osError, std::string fileName);
    Cause cause() const { return cause_; }
    int osError() const { return osError_; }
    const std::string& fileName() const { return fileName_; }

private:
    Cause cause_;
    int osError_;
    std::string fileName_;
};
