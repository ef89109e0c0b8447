#include "remote_access/ras_socket.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>

#include "platform/winsock.h"
#include "remote_access/ras_error.h"

namespace {

const char MODULE[] = "socket";

// One wait for the socket, until `until`. A negative time-out is invalid
// rather than endless. A failure sets the thread's socket error and leaves
// errno as the failing call left it, for the record's system text.
WsaWait::Outcome WaitReady(int socket, bool forWrite, Milliseconds timeout, const Deadline& until) {
    if (timeout < Milliseconds::zero()) {
        errno = EINVAL;
        WsaSetErrorFromErrno();
        return WsaWait::kFailed;
    }
    const WsaWait wait = WsaWaitUntil(socket, forWrite, until);
    if (wait.outcome == WsaWait::kFailed) {
        WSASetLastError(wait.error);
    }
    return wait.outcome;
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

int SockStreamReader::Receive() {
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
        const WsaWait::Outcome ready = WaitReady(socket_, false, timeout_, wait);
        if (ready == WsaWait::kFailed) {
            RasSetLastError("_SockStreamReaderRead", MODULE, RasSite::Here(), RAS_ERR_FATAL,
                            "select failed");
            return -1;
        }
        if (ready == WsaWait::kTimedOut) {
            return 0;
        }
        ssize_t received = recv(socket_, buffer_, sizeof buffer_, flags);
        if (received > static_cast<ssize_t>(sizeof buffer_)) {
            errno = EMSGSIZE;
            received = -1;
        }
        if (received >= 0) {
            begin_ = 0;
            end_ = static_cast<size_t>(received);
            return static_cast<int>(received);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            continue;
        }
        // A reset network is worth one more full wait; anything else is final.
        if (WsaSetErrorFromErrno() == WSAENETRESET && !retried) {
            retried = true;
            wait = Deadline::In(timeout_).EarlierOf(overall_);
            continue;
        }
        RasSetLastError("_SockStreamReaderRead", MODULE, RasSite::Here(), RAS_ERR_FATAL,
                        "recv failed");
        return -1;
    }
}

int SockStreamReader::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        if (begin_ == end_) {
            const int received = Receive();
            if (received < 0) {
                return -1;
            }
            if (received == 0) {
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

int SockStreamWrite(int socket, std::string_view text, Milliseconds timeout) {
    const WsaWait::Outcome ready = WaitReady(socket, true, timeout, Deadline::In(timeout));
    if (ready == WsaWait::kFailed) {
        RasSetLastError("SockStreamWriterWrite", MODULE, RasSite::Here(), RAS_ERR_FATAL,
                        "select failed");
        return -1;
    }
    if (ready == WsaWait::kTimedOut) {
        return 0;
    }
    // A peer that has gone must give an error, never a SIGPIPE.
    ssize_t sent = send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0) {
        WsaSetErrorFromErrno();
        RasSetLastError("SockStreamWriterWrite", MODULE, RasSite::Here(), RAS_ERR_FATAL,
                        "send failed");
        return -1;
    }
    return static_cast<int>(std::min<ssize_t>(sent, INT_MAX));
}
