// The remote-access check's failures as values: every call that can fail
// returns its failure with its result, and a plan carries the last one
// along (RasTrail) for the texts that quote it.
#pragma once

#include <optional>
#include <string>

// Error codes. They are printed to the log as two hexadecimal digits.
constexpr int RAS_ERR_PROTOCOL = 1;  // the peer answered, but not as required
constexpr int RAS_ERR_NETWORK = 2;   // a network error, or a receive failed or timed out
constexpr int RAS_ERR_TIMEOUT = 3;   // a socket did not become writable in time
constexpr int RAS_ERR_FATAL = 255;   // anything else

constexpr unsigned RAS_ERROR_LOCATION_SIZE = 256;
constexpr unsigned RAS_ERROR_MESSAGE_SIZE = 2048;

// A failure that no system call caused (an answer without an option, a
// time-out) has no system error of its own: it carries that of the
// failure before it, once it joins a trail.
constexpr int RAS_SYSTEM_ERROR_OF_TRAIL = -1;

// Where a failure is made: the source position of the making call, so that
// the line in a failure's location is always that of the call that made
// it. RasSite::Here() at the call takes it; compiler built-ins, as the fuzz
// build's clang has no std::source_location. A bare line number stands for
// a failure made by hand (a fake in place of a real one); it has no file.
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

// One failure. A default one (code 0, empty texts) stands for "none yet".
struct RasError {
    int code = 0;
    std::string location;  // "%s at %s line %u", at most 255 bytes
    std::string message;   // message, then " :" and the system text; at most 2047 bytes
    RasSite site;          // where it was made; its line is the one above
    // The errno value whose system text ends the message, 0 for none, or
    // RAS_SYSTEM_ERROR_OF_TRAIL until the failure joins a trail.
    int systemError = 0;
};

// What a call that can fail returns: nothing when it passed, else its
// failure; RasResult adds the call's value.
using RasStatus = std::optional<RasError>;
template <typename T>
struct RasResult {
    T value{};
    RasStatus error;
};

// Makes a failure; `site` is RasSite::Here() at the making call, `format`
// may be null. `systemError` is the errno value the failing call left,
// taken right after it (0: none); when it is set, " :" and its system text
// are appended to the message.
RasError RasMakeError(const char* operation, const char* module, RasSite site, int code,
                      int systemError, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// The failures of one chain of calls (a test plan, or an exchange on its
// own), of which the last is kept: a receive time-out quotes its message,
// and a failure without a system error of its own carries its system
// error. Passing calls leave it alone.
class RasTrail {
public:
    RasTrail() = default;
    explicit RasTrail(RasError before) : last_(std::move(before)) {}

    const RasError& last() const { return last_; }
    // Keeps `error` as the last failure, with the last one's system text
    // when it has none of its own, and returns it as kept.
    const RasError& Add(RasError error);

private:
    RasError last_;
};

// RAS_ERR_NETWORK for the socket errors (Windows Sockets numbering) that
// mean the network is in the way, RAS_ERR_FATAL for every other value.
int RasSocketErrorCode(int wsaError);
