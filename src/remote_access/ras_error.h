// The remote-access modules' error record: one per thread, written by every
// failure path of the family and read by the caller after a call returned
// its failure value. Success paths never touch it.
#pragma once

// Error codes. They are printed to the log as two hexadecimal digits.
constexpr int RAS_ERR_PROTOCOL = 1;  // the peer answered, but not as required
constexpr int RAS_ERR_NETWORK = 2;   // a network error, or a receive failed or timed out
constexpr int RAS_ERR_TIMEOUT = 3;   // a socket did not become writable in time
constexpr int RAS_ERR_FATAL = 255;   // anything else

constexpr unsigned RAS_ERROR_LOCATION_SIZE = 256;
constexpr unsigned RAS_ERROR_MESSAGE_SIZE = 2048;

struct RasError {
    int code;
    char location[RAS_ERROR_LOCATION_SIZE];  // "%s at %s line %u"
    char message[RAS_ERROR_MESSAGE_SIZE];    // message, then " :" and the system text
};

// Records a failure in the calling thread's record. `format` may be null.
// The thread's last system error (errno) is taken first; when it is set,
// " :" and its system text are appended to the message. Does nothing when
// the thread's record cannot be had.
void RasSetLastError(const char* operation, const char* module, unsigned line, int code,
                     const char* format, ...) __attribute__((format(printf, 5, 6)));

// The calling thread's record; a shared fatal record when the thread's own
// cannot be had. Never null.
const RasError* RasGetLastError();

// RAS_ERR_NETWORK for the socket errors that mean the network is in the
// way, RAS_ERR_FATAL for every other value of WSAGetLastError().
int RasSocketErrorCode();
