// The program's failures that end what it is doing: every exception it
// throws or catches as its own is an Error, which carries its cause from
// where it happened to the catch-all that shows it in the "Internal Error"
// box. Network failures are no Errors: they come back as values with the
// results (diagnosis/probe_socket.h, remote_access/).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

#include "platform/failure.h"

// The program's own error codes (bit 29 set: the customer-defined range).
// OBSERVABLE: the internal-error box shows them.
enum class AppError : uint32_t {
    kLogFile = 0x20000100,   // the log file cannot be opened or written
    kNoText = 0x20000101,    // a text is missing from the string table
    kNoMemory = 0x20000102,  // out of memory
};

// What an internal error reports: one of the program's own errors, a call
// the system refused (a Failure), or nothing known (an exception of no
// kind of ours).
class InternalErrorCause {
public:
    InternalErrorCause() = default;
    InternalErrorCause(AppError error) : cause_(error) {}
    InternalErrorCause(Failure failure) : cause_(std::move(failure)) {}

    // The code the box shows: the program's error's own number; a
    // failure's socket error number, else the errno behind it; 0 when
    // nothing is known.
    uint32_t code() const;

private:
    std::variant<std::monostate, AppError, Failure> cause_;
};

// "Internal Error (0x%08x)" with the cause's code: the one place the code
// is made.
std::string InternalErrorText(const InternalErrorCause& cause);

class Error : public std::exception {
public:
    Error(InternalErrorCause cause, std::string message)
        : cause_(std::move(cause)), message_(std::move(message)) {}
    const InternalErrorCause& cause() const { return cause_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    InternalErrorCause cause_;
    std::string message_;
};

// The log file cannot be opened or written (AppError::kLogFile).
class FileError : public Error {
public:
    FileError(int osError, std::string fileName);
    int osError() const { return osError_; }
    const std::string& fileName() const { return fileName_; }

private:
    int osError_;
    std::string fileName_;
};

// A string-table text that is not there (AppError::kNoText).
class MissingTextError : public Error {
public:
    explicit MissingTextError(unsigned id);
    unsigned id() const { return id_; }

private:
    unsigned id_;
};

// Out of memory in the program's own buffers (AppError::kNoMemory).
Error OutOfMemory();

// In a catch block: the cause of the failure being handled, for the
// internal-error box. An Error's own cause; running out of memory anywhere
// is AppError::kNoMemory; anything else, nothing known.
InternalErrorCause CurrentErrorCause() noexcept;

// The system's text for an errno value, ended by a line break as the
// system's message texts are; empty when the system has none.
std::string FormatSystemMessage(int systemError);
