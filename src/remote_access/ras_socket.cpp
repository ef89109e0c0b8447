#include "remote_access/ras_socket.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>

#include "platform/socket_wait.h"
#include "remote_access/failure_trail.h"

namespace {

const char MODULE[] = "socket";

// How one wait for the socket ended; for a failure, the errno value behind
// it.
struct Ready {
    SocketWait::Outcome outcome;
    int systemError;
};

// One wait for the socket, until `until`. A negative time-out is invalid
// rather than endless.
Ready WaitReady(int socket, bool forWrite, Milliseconds timeout, const Deadline& until) {
    if (timeout < Milliseconds::zero()) {
        return {SocketWait::kFailed, EINVAL};
    }
    const SocketWait wait = WaitForSocket(socket, forWrite, until);
    // Taken at once: the failing poll left it.
    const int systemError = wait.outcome == SocketWait::kFailed ? errno : 0;
    return {wait.outcome, systemError};
}

bool IsDatagramSocket(int socket) {
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

}  // namespace

SockStreamReader::SockStreamReader(int socket, Milliseconds timeout)
    : socket_(socket), timeout_(timeout) {}

void SockStreamReader::SetDeadline(const Deadline& overall) {
    overall_ = overall;
}

Result<int> SockStreamReader::Receive() {
    // MSG_TRUNC makes a datagram report its full length, so one that does
    // not fit is seen instead of silently cut. On a stream it would discard.
    // MSG_DONTWAIT: a socket reported readable may have nothing after all
    // (a datagram dropped for its checksum); that must not block past the
    // time-out, so the wait goes on for what is left of it.
    const int flags = (IsDatagramSocket(socket_) ? MSG_TRUNC : 0) | MSG_DONTWAIT;
    // This receive's own time-out, bounded by the reader's deadline.
    Deadline wait = Deadline::In(timeout_).EarlierOf(overall_);
    bool retried = false;
    for (;;) {
        if (overall_.Expired()) {
            return 0;  // the reader's whole time is used up: a time-out
        }
        const Ready ready = WaitReady(socket_, false, timeout_, wait);
        if (ready.outcome == SocketWait::kFailed) {
            return MakeFailure(FailureSite::Here(MODULE), FailureKind::kSystem,
                               "_SockStreamReaderRead", "select failed", ready.systemError);
        }
        if (ready.outcome == SocketWait::kTimedOut) {
            return 0;
        }
        ssize_t received = recv(socket_, buffer_, sizeof buffer_, flags);
        int systemError = received < 0 ? errno : 0;
        if (received > static_cast<ssize_t>(sizeof buffer_)) {
            systemError = EMSGSIZE;
            received = -1;
        }
        if (received >= 0) {
            begin_ = 0;
            end_ = static_cast<size_t>(received);
            return static_cast<int>(received);
        }
        if (systemError == EAGAIN || systemError == EWOULDBLOCK) {
            continue;
        }
        // A reset network is worth one more full wait; anything else is final.
        if (systemError == ENETRESET && !retried) {
            retried = true;
            wait = Deadline::In(timeout_).EarlierOf(overall_);
            continue;
        }
        return MakeFailure(FailureSite::Here(MODULE), FailureKind::kSystem, "_SockStreamReaderRead",
                           "recv failed", systemError);
    }
}

Result<int> SockStreamReader::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        if (begin_ == end_) {
            Result<int> received = Receive();
            if (!received) {
                return received;
            }
            if (received.value() == 0) {
                return static_cast<int>(line.size());
            }
        }
        assert(begin_ < end_ && line.size() < SOCK_STREAM_LINE_MAX);
        const char byte = buffer_[begin_++];
        line += byte;
        if (byte == '\n' || line.size() == SOCK_STREAM_LINE_MAX) {
            return static_cast<int>(line.size());
        }
    }
}

Result<int> SockStreamWrite(int socket, std::string_view text, Milliseconds timeout,
                            const Deadline& overall) {
    // A write always has an end: its own time-out when nothing earlier
    // bounds it.
    const Deadline until = Deadline::In(timeout).EarlierOf(overall);
    for (;;) {
        const Ready ready = WaitReady(socket, true, timeout, until);
        if (ready.outcome == SocketWait::kFailed) {
            return MakeFailure(FailureSite::Here(MODULE), FailureKind::kSystem,
                               "SockStreamWriterWrite", "select failed", ready.systemError);
        }
        if (ready.outcome == SocketWait::kTimedOut) {
            return 0;
        }
        // A peer that has gone must give an error, never a SIGPIPE.
        // MSG_DONTWAIT: room reported may be gone again by the send, which
        // must then not block past the deadline.
        const ssize_t sent = send(socket, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            return static_cast<int>(std::min<ssize_t>(sent, INT_MAX));
        }
        const int systemError = errno;
        if (systemError == EAGAIN || systemError == EWOULDBLOCK) {
            continue;
        }
        return MakeFailure(FailureSite::Here(MODULE), FailureKind::kSystem, "SockStreamWriterWrite",
                           "send failed", systemError);
    }
}
