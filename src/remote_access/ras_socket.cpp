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

// One wait for the socket, at most `wait` long. A negative wait is invalid
// rather than endless.
int WaitReady(int socket, bool forWrite, std::chrono::milliseconds wait) {
    if (wait.count() < 0) {
        errno = EINVAL;
        return -1;
    }
    return WsaWaitReady(socket, forWrite,
                        static_cast<int>(std::min<long long>(wait.count(), INT_MAX)));
}

bool IsDatagramSocket(int socket) {
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

}  // namespace

SockStreamReader::SockStreamReader(int socket, std::chrono::milliseconds timeout)
    : socket_(socket), timeout_(timeout) {}

void SockStreamReader::SetDeadline(std::chrono::milliseconds time) {
    deadline_ = Clock::now() + std::max(time, std::chrono::milliseconds{0});
}

int SockStreamReader::Receive() {
    // MSG_TRUNC makes a datagram report its full length, so one that does
    // not fit is seen instead of silently cut. On a stream it would discard.
    // MSG_DONTWAIT: a socket reported readable may have nothing after all
    // (a datagram dropped for its checksum); that must not block past the
    // time-out, so the wait goes on for what is left of it.
    const int flags = (IsDatagramSocket(socket_) ? MSG_TRUNC : 0) | MSG_DONTWAIT;
    // The one place that reckons the time left: this receive's own time-out,
    // bounded by the reader's deadline.
    Clock::time_point waitEnd = Clock::now() + timeout_;
    bool retried = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point end = deadline_ ? std::min(waitEnd, *deadline_) : waitEnd;
        if (deadline_ && now >= *deadline_) {
            return 0;  // the reader's whole time is used up: a time-out
        }
        const auto wait = timeout_.count() < 0
                              ? timeout_
                              : std::max(std::chrono::ceil<std::chrono::milliseconds>(end - now),
                                         std::chrono::milliseconds{0});
        int ready = WaitReady(socket_, false, wait);
        if (ready < 0) {
            WsaSetErrorFromErrno();
            RasSetLastError("_SockStreamReaderRead", MODULE, RasSite::Here(), RAS_ERR_FATAL,
                            "select failed");
            return -1;
        }
        if (ready == 0) {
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
            waitEnd = Clock::now() + timeout_;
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

int SockStreamWrite(int socket, std::string_view text, std::chrono::milliseconds timeout) {
    int ready = WaitReady(socket, true, timeout);
    if (ready < 0) {
        WsaSetErrorFromErrno();
        RasSetLastError("SockStreamWriterWrite", MODULE, RasSite::Here(), RAS_ERR_FATAL,
                        "select failed");
        return -1;
    }
    if (ready == 0) {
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
