// One failure, whoever failed: a socket probe, a remote-access exchange,
// the HTTP client. Every call that can fail returns it with its result
// (Status, Result<T>); what the log, the box and the texts show (the socket
// error numbers and their texts, "(vmsocket:89)"-style locations, the
// remote-access "... at Module line N" texts) is made from it where it is
// shown (platform/failure_text.h), from platform/socket_error.h's one
// table. Exceptions stay for what cannot go on at all (platform/error.h:
// the log, memory).
#pragma once

#include <optional>
#include <string>
#include <utility>

// How the failing step failed, as its caller takes it. OBSERVABLE: the
// values are the failure codes the remote-access detail line prints
// ("0x01" to "0x03", "0xFF").
enum class FailureKind : int {
    kProtocol = 1,  // the peer answered, but not as required
    kNetwork = 2,   // the network was in the way: refused, unreachable, reset, no answer
    kTimeout = 3,   // a wait that the program bounds ran out
    kSystem = 255,  // anything else: a call the system refused, a library missing
};

// Where a failure was made. `unit` and `line` are what its text shows
// ("vmsocket" and 89 in "(vmsocket:89)"); where the log has always shown a
// fixed number the call passes it, elsewhere FailureSite::Here() takes the
// calling line. `file` is the source file for Here(), null otherwise.
struct FailureSite {
    const char* unit = "";
    unsigned line = 0;
    const char* file = nullptr;

    // Compiler built-ins: the fuzz build's clang has no std::source_location.
    static FailureSite Here(const char* unit, const char* file = __builtin_FILE(),
                            unsigned line = __builtin_LINE()) {
        return FailureSite{unit, line, file};
    }
};

struct Failure {
    FailureKind kind = FailureKind::kSystem;
    // The step that failed, in the caller's words ("connect", "recv",
    // "AaaClientRecv", "send request").
    std::string operation;
    // The socket error number (platform/socket_error.h) when a socket or
    // name call failed, else 0.
    int socketError = 0;
    // The errno value behind it, 0 when none.
    int systemError = 0;
    FailureSite site;
    // A readable text of what went wrong, without the location; empty when
    // the number's own text (socket_error.h) says it.
    std::string message;
};

// A failure of `operation` at `site`. `message` is the text without the
// system's; `systemError` the errno value the failing call left, taken right
// after it, or 0; `socketError` the socket error number of a failed socket
// or name call (platform/socket_error.h's SocketFailure makes those).
inline Failure MakeFailure(FailureSite site, FailureKind kind, std::string operation,
                           std::string message = {}, int systemError = 0, int socketError = 0) {
    return Failure{kind, std::move(operation), socketError, systemError, site, std::move(message)};
}

// What a call that can fail returns: nothing when it passed, else why not.
using Status = std::optional<Failure>;

// A value, or why there is none.
template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    // Only when !ok().
    const Failure& failure() const { return *failure_; }
    // The failure as a Status: empty when ok().
    Status status() const { return failure_; }

private:
    std::optional<T> value_;
    Status failure_;
};
