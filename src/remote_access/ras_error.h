// The remote-access check's error record: one per thread, written by every
// failure path of the check and read by the caller after a call returned
// false. Success paths never touch it.
#pragma once

// Error codes. They are printed to the log as two hexadecimal digits.
constexpr int RAS_ERR_PROTOCOL = 1;  // the peer answered, but not as required
constexpr int RAS_ERR_NETWORK = 2;   // a network error, or a receive failed or timed out
constexpr int RAS_ERR_TIMEOUT = 3;   // a socket did not become writable in time
constexpr int RAS_ERR_FATAL = 255;   // anything else

constexpr unsigned RAS_ERROR_LOCATION_SIZE = 256;
constexpr unsigned RAS_ERROR_MESSAGE_SIZE = 2048;

// Where a failure is recorded: the source position of the recording call,
// so that the line in a record's location is always that of the call that
// made it. RasSite::Here() at the call takes it; compiler built-ins, as the
// fuzz build's clang has no std::source_location. A bare line number
// stands for a record made by hand (a fake in place of a real failure); it
// has no file.
struct RasSite {
    RasSite() = default;
    RasSite(unsigned line) : line(line) {}
    static RasSite Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        RasSite site(line);
        site.file = file;
        return site;
    }
    const char* file = nullptr;
    unsigned line = 0;
};

struct RasError {
    int code = 0;
    char location[RAS_ERROR_LOCATION_SIZE] = {};  // "%s at %s line %u"
    char message[RAS_ERROR_MESSAGE_SIZE] = {};    // message, then " :" and the system text
    RasSite site;  // where it was recorded; its line is the one above
};

// Records a failure in the calling thread's record; `site` is
// RasSite::Here() at the recording call. `format` may be
// null. The thread's last system error (errno) is taken first; when it is
// set, " :" and its system text are appended to the message.
void RasSetLastError(const char* operation, const char* module, RasSite site, int code,
                     const char* format, ...) __attribute__((format(printf, 5, 6)));

// The calling thread's record: all zero until its first failure.
const RasError* RasGetLastError();

// RAS_ERR_NETWORK for the socket errors that mean the network is in the
// way, RAS_ERR_FATAL for every other value of WSAGetLastError().
int RasSocketErrorCode();
