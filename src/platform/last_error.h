// The calling thread's last-error value: the program's own error codes and,
// after a failing system call that the platform layer wraps, its errno.
#pragma once

#include <cstdint>
#include <string>

// Application error codes (bit 29 set: the customer-defined range).
constexpr uint32_t APP_ERROR_LOG_FILE = 0x20000100;
constexpr uint32_t APP_ERROR_NO_TEXT = 0x20000101;
constexpr uint32_t APP_ERROR_NO_MEMORY = 0x20000102;

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The system's text for an errno value, ended by a line break as the
// system's message texts are; empty when the system has none (the
// application codes among them).
std::string FormatSystemMessage(uint32_t code);

// "Internal Error (0x%08x)" with the calling thread's last-error value.
std::string InternalErrorText();
