// The program's failures that end what it is doing: an Error carries the
// code the "Internal Error (0x...)" box shows, from where it happened to
// the catch-all that shows it. Network failures are no Errors: they come
// back as values with the results (diagnosis/probe_socket.h, remote_access/).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The program's own codes (bit 29 set: the customer-defined range).
constexpr uint32_t APP_ERROR_LOG_FILE = 0x20000100;
constexpr uint32_t APP_ERROR_NO_TEXT = 0x20000101;
constexpr uint32_t APP_ERROR_NO_MEMORY = 0x20000102;

class Error : public std::exception {
public:
    Error(uint32_t code, std::string message) : code_(code), message_(std::move(message)) {}
    // What the internal-error box shows.
    uint32_t code() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    uint32_t code_;
    std::string message_;
};

// The log file cannot be opened or written (code APP_ERROR_LOG_FILE).
class FileError : public Error {
public:
    FileError(int osError, std::string fileName);
    int osError() const { return osError_; }
    const std::string& fileName() const { return fileName_; }

private:
    int osError_;
    std::string fileName_;
};

// Out of memory in the program's own buffers (APP_ERROR_NO_MEMORY).
Error OutOfMemory();

// In a catch block: the code of the failure being handled, for the
// internal-error box. An Error's own code; running out of memory anywhere
// is APP_ERROR_NO_MEMORY, a missing string-table text
// (resources/resource_text.h) APP_ERROR_NO_TEXT; anything else, 0.
uint32_t CurrentErrorCode() noexcept;

// "Internal Error (0x%08x)".
std::string InternalErrorText(uint32_t code);

// The system's text for an errno value, ended by a line break as the
// system's message texts are; empty when the system has none (the
// program's own codes among them).
std::string FormatSystemMessage(uint32_t code);
