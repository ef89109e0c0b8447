#include "diagnosis/probe_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/socket_error.h"
#include "platform/socket_wait.h"

namespace {

// The error of the system call that has just failed.
int LastSystemError() {
    return SocketErrorFromErrno(errno);
}

// A failure of this socket at `location`, the one its text names.
// `message` replaces the number's own texts.
Failure Failed(int socketError, const char* operation, VmSocketLocation location,
               const char* message = "") {
    return SocketFailure(FailureReader::kProbes, socketError, operation,
                         FailureSite{kVmSocketUnit, static_cast<unsigned>(location)}, message);
}

// The same for a system call that has failed with `err` (errno).
Failure SystemFailed(int err, const char* operation, VmSocketLocation location) {
    return SocketFailure(FailureReader::kProbes, SocketErrorFromErrno(err), operation,
                         FailureSite{kVmSocketUnit, static_cast<unsigned>(location)}, "", err);
}

// A connection attempt that gives up at `deadline`: 0 when connected, else
// the error (10060 once the deadline has passed).
int ConnectUntil(int fd, const sockaddr_in& address, const Deadline& deadline) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return LastSystemError();
    }
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno == EINPROGRESS ? 0 : LastSystemError();
        if (error == 0) {
            const SocketWait wait = WaitForSocket(fd, true, deadline);
            if (wait.outcome == SocketWait::kTimedOut) {
                error = WSAETIMEDOUT;
            } else if (wait.outcome == SocketWait::kFailed) {
                error = wait.error;
            } else {
                int soError = 0;
                socklen_t length = sizeof soError;
                error = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0
                            ? LastSystemError()
                            : SocketErrorFromErrno(soError);
            }
        }
    }
    // Blocking again, as the socket was handed to us.
    if (::fcntl(fd, F_SETFL, flags) != 0 && error == 0) {
        error = LastSystemError();
    }
    return error;
}

}  // namespace

ProbeSocket::~ProbeSocket() {
    // Nobody is left to hear of a failed close: the descriptor is gone
    // either way.
    static_cast<void>(Close());
}

ProbeSocket::ProbeSocket(ProbeSocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      timeouts_(other.timeouts_),
      response_(other.response_) {}

ProbeSocket& ProbeSocket::operator=(ProbeSocket&& other) noexcept {
    if (this != &other) {
        static_cast<void>(Close());
        descriptor_ = std::exchange(other.descriptor_, -1);
        timeouts_ = other.timeouts_;
        response_ = other.response_;
    }
    return *this;
}

Status ProbeSocket::Create() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return SystemFailed(errno, "socket", VmSocketLocation::kCreate);
    }
    static_cast<void>(Close());  // a socket made twice keeps only the new one
    descriptor_ = fd;
    return std::nullopt;
}

Status ProbeSocket::Connect(const sockaddr_in& address) {
    if (descriptor_ < 0) {
        return Failed(WSAENOTSOCK, "connect", VmSocketLocation::kConnectNoSocket);
    }
    if (timeouts_.connect > Milliseconds::zero()) {
        const int error = ConnectUntil(descriptor_, address, Deadline::In(timeouts_.connect));
        if (error != 0) {
            return Failed(error, "connect", VmSocketLocation::kConnectBounded);
        }
        return std::nullopt;
    }
    if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return SystemFailed(errno, "connect", VmSocketLocation::kConnect);
    }
    return std::nullopt;
}

Status ProbeSocket::Close() {
    if (descriptor_ < 0) {
        return std::nullopt;
    }
    const int fd = descriptor_;
    // The descriptor is released even when close reports an error, so it is
    // forgotten either way: closing it again could hit someone else's file.
    descriptor_ = -1;
    if (::close(fd) != 0) {
        return SystemFailed(errno, "close", VmSocketLocation::kClose);
    }
    return std::nullopt;
}

Result<int> ProbeSocket::Send(const void* data, int length) {
    if (descriptor_ < 0) {
        return Failed(WSAENOTSOCK, "send", VmSocketLocation::kSendNoSocket);
    }
    if (WaitForSocket(descriptor_, true, Deadline::In(timeouts_.send)).outcome ==
        SocketWait::kTimedOut) {
        // Observable log text, typo included.
        return Failed(WSAETIMEDOUT, "send", VmSocketLocation::kSendTimeout,
                      "send timout at CVmSocket::Send");
    }
    // Takes what fits now instead of blocking until all of it fits: a peer
    // that stops reading must not hold us past the wait. No SIGPIPE either.
    ssize_t n = ::send(descriptor_, data, static_cast<size_t>(std::max(length, 0)),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        return SystemFailed(errno, "send", VmSocketLocation::kSend);
    }
    return static_cast<int>(n);
}

Result<int> ProbeSocket::Receive(void* buffer, int size) {
    if (descriptor_ < 0) {
        return Failed(WSAENOTSOCK, "recv", VmSocketLocation::kReceiveNoSocket);
    }
    const Deadline wait = Deadline::In(timeouts_.receive).EarlierOf(response_);
    if (wait.Expired() ||
        WaitForSocket(descriptor_, false, wait).outcome == SocketWait::kTimedOut) {
        // Observable log text, typo included.
        return Failed(WSAETIMEDOUT, "recv", VmSocketLocation::kReceiveTimeout,
                      "recv timout at CVmSocket::Receive");
    }
    // Never blocks beyond the wait above, even if the wait itself failed.
    ssize_t n = ::recv(descriptor_, buffer, static_cast<size_t>(std::max(size, 0)), MSG_DONTWAIT);
    if (n < 0) {
        return SystemFailed(errno, "recv", VmSocketLocation::kReceive);
    }
    return static_cast<int>(n);
}

void ProbeSocket::StartResponse() {
    response_ = Deadline::In(timeouts_.response);
}

Result<sockaddr_in> ProbeSocket::ResolveAddress(const char* hostName, int port) {
    // getaddrinfo is the thread-safe lookup; IPv4 only.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    errno = 0;
    int rc = ::getaddrinfo(hostName ? hostName : "", nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        return Failed(rc != 0 ? SocketErrorFromGai(rc, errno) : WSANO_DATA, "getaddrinfo",
                      VmSocketLocation::kResolve);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

Result<int> ProbeHttpSocket::ReceiveLine(char* out) {
    assert(buffer_ != nullptr && "receive buffer not attached");
    const char* lf = static_cast<const char*>(std::memchr(buffer_.get(), '\n', count_));
    while (lf == nullptr) {
        if (linesTotal_ + count_ > kLinesLimit) {
            break;  // over the limit before the line even ends
        }
        if (count_ == kReceiveBufferSize) {
            // A line longer than the buffer: said as such, rather than
            // with an error left by something earlier or with no words.
            return Failed(WSAEMSGSIZE, "recv", VmSocketLocation::kLineTooLong);
        }
        const Result<int> received = Receive(buffer_.get() + count_, kReceiveBufferSize - count_);
        if (!received) {
            return received;
        }
        const int n = received.value();
        if (n == 0) {
            // The peer closed before the line ended. No call failed, but the
            // reader must say what happened: the peer has shut the
            // connection down in order.
            return Failed(WSAEDISCON, "recv", VmSocketLocation::kLineCutShort);
        }
        lf = static_cast<const char*>(std::memchr(buffer_.get() + count_, '\n', n));
        count_ += n;
    }
    const int length = lf != nullptr ? static_cast<int>(lf - buffer_.get()) + 1 : count_;
    if (linesTotal_ + length > kLinesLimit) {
        // A server that sends header lines without end.
        return Failed(WSAEMSGSIZE, "recv", VmSocketLocation::kLinesTooLong);
    }
    linesTotal_ += length;
    std::memcpy(out, buffer_.get(), static_cast<size_t>(length));
    out[length] = '\0';
    count_ -= length;
    std::memmove(buffer_.get(), buffer_.get() + length, static_cast<size_t>(count_));
    return length;
}

Result<int> ProbeHttpSocket::ReceiveRest(char* out, int capacity) {
    int total = 0;
    if (count_ > 0 && capacity > 0) {
        // Never more than the caller's room; whatever is left stays buffered.
        const int take = std::min(count_, capacity);
        std::memcpy(out, buffer_.get(), static_cast<size_t>(take));
        count_ -= take;
        std::memmove(buffer_.get(), buffer_.get() + take, static_cast<size_t>(count_));
        total = take;
    }
    while (total < capacity) {
        const Result<int> received =
            Receive(out + total, std::min(kReceiveBufferSize, capacity - total));
        if (!received) {
            return received;
        }
        const int n = received.value();
        if (n == 0) {
            break;
        }
        total += n;
    }
    return total;
}

bool IsNumericAddress(const char* host) {
    if (host == nullptr) {
        return true;  // like the empty text
    }
    int tokens = 0;
    const char* p = host;
    while (*p != '\0') {
        if (*p == '.') {
            ++p;  // empty groups do not count
            continue;
        }
        const char* start = p;
        while (*p != '\0' && *p != '.') {
            ++p;
        }
        if (++tokens == 5 || p - start > 3) {
            return false;
        }
        for (const char* c = start; c != p; ++c) {
            if (*c < '0' || *c > '9') {
                return false;
            }
        }
    }
    return true;
}
