/*
 * Supplies the socket work behind scripted test peers, and a TCP peer that serves one connection
 * from a fixed list of steps. Accepting, sending, receiving and holding all wait in WaitFor, which
 * polls a stop eventfd beside the socket, so Stop can end them from another thread.
 * ScriptedTcpPeer plays its steps in Run on its own thread, shares received bytes and progress
 * with the test under a mutex, and wakes waiting callers through a condition variable. Its
 * destructor must stop the endpoint before it joins that thread.
 */
#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Reads errno when called, so a caller that closes a descriptor first has to save errno and put it
// back.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The Content-Length of a request's header block, 0 when it has none.
size_t ContentLength(const std::string& head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Header names ignore case, hence the lowered copy. The leading CR LF ties the match to the
    // start of a line, so "X-Content-Length:" is not taken for it.
    size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    // 17 is the length of the searched text: CR LF, the 14 letters and hyphen of the name, and the
    // colon. strtoul skips the blank after it and yields 0 when no digits follow.
    return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

sockaddr_in PeerAddress(const std::string& address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        throw std::invalid_argument("not a dotted IPv4 address: " + address);
    }
    return sa;
}

int OpenDescriptorCount() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(dir);
    return count - 1;  // the directory's own descriptor
}

// Descriptors may still be closing on other threads, so this polls for up to a second. It returns
// the last count whether or not it matched, so a failing comparison shows the real number.
int DescriptorCountBackTo(int expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int count = OpenDescriptorCount();
    while (count != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = OpenDescriptorCount();
    }
    return count;
}

int BindPeerSocket(int type, const std::string& address, uint16_t port, uint16_t& boundPort) {
    addrinfo hints{};
    // Numeric only, so no name lookup takes place; IPv4 and IPv6 addresses both pass through the
    // same code.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = type;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        throw std::invalid_argument("not a numeric address: " + address);
    }
    // Frees the address list on the throwing paths below as well.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, &::freeaddrinfo);
    int fd = ::socket(found->ai_family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail("socket");
    }
    // Lets a fixed port be bound again while connections of an earlier test still linger in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        Fail("bind " + address + ":" + std::to_string(port));
    }
    // For port 0 the system has chosen the port, so the real one is read back from the socket.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    std::string ignored;
    DescribePeerAddress(bound, ignored, boundPort);
    return fd;
}

uint16_t FreeLoopbackPort(int type) {
    try {
        uint16_t port = 0;
        ::close(BindPeerSocket(type, "127.0.0.1", 0, port));
        // The socket is closed again by now, so the port was free a moment ago but is not
        // reserved. A result of 0 means that none could be bound.
        return port;
    } catch (const std::runtime_error&) {
        return 0;
    }
}

// For a family other than IPv4 and IPv6 the text becomes empty and the port keeps its old value.
void DescribePeerAddress(const sockaddr_storage& address, std::string& text, uint16_t& port) {
    char buffer[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in4->sin_addr, buffer, sizeof buffer);
        port = ntohs(in4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof buffer);
        port = ntohs(in6->sin6_port);
    }
    text = buffer;
}

PeerEndpoint::PeerEndpoint(int type, const std::string& address, uint16_t port, int backlog)
    : address_(address) {
    fd_ = BindPeerSocket(type, address, port, port_);
    if (type == SOCK_STREAM && ::listen(fd_, backlog) != 0) {
        // The destructor does not run for a constructor that throws, so what is open so far is
        // closed by hand here and below.
        const int err = errno;
        ::close(fd_);
        errno = err;
        Fail("listen");
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        const int err = errno;
        ::close(fd_);
        errno = err;
        Fail("eventfd");
    }
}

PeerEndpoint::~PeerEndpoint() {
    ::close(fd_);
    ::close(stopFd_);
}

std::string PeerEndpoint::Url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void PeerEndpoint::Stop() {
    // Set before the wake-up, so a thread woken by the eventfd finds the flag already set.
    stopped_ = true;
    uint64_t one = 1;
    // WaitFor never reads the counter back, so the eventfd stays readable and later waits return
    // kStopped at once too.
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
}

PeerEndpoint::Wait PeerEndpoint::WaitFor(int fd, int timeoutMs, short events) const {
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd, events, 0}};
    // With a negative descriptor only the stop is watched, which makes the call a sleep that a
    // stop can cut short.
    const nfds_t count = fd >= 0 ? 2 : 1;
    for (;;) {
        const int rc = ::poll(p, count, timeoutMs);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        // A stop wins over a socket that is ready at the same time, and a failing poll is reported
        // as a stop as well.
        if (rc < 0 || p[0].revents != 0) {
            return Wait::kStopped;
        }
        // Ready also covers an error or hang-up on the socket; the caller's next operation on it
        // then brings that out.
        return rc == 0 ? Wait::kTimedOut : Wait::kReady;
    }
}

int PeerEndpoint::Accept(int timeoutMs, int flags, sockaddr_storage* from) const {
    // Timeout, stop and a failed accept all give -1, so a caller that must tell them apart asks
    // the endpoint whether it was stopped.
    if (WaitFor(fd_, timeoutMs) != Wait::kReady) {
        return -1;
    }
    socklen_t len = sizeof(sockaddr_storage);
    return ::accept4(fd_, reinterpret_cast<sockaddr*>(from), from != nullptr ? &len : nullptr,
                     flags | SOCK_CLOEXEC);
}

bool PeerEndpoint::SendAll(int fd, const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        // The limit applies to each wait, not to the whole send. A client that stops reading fills
        // the buffers, and the send then fails after one such wait.
        if (WaitFor(fd, kSafetyMs, POLLOUT) != Wait::kReady) {
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would kill the test process.
        ssize_t n =
            ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // A send may take only part: if 4 of 10 bytes go out, the next round sends 6 from offset
        // 4.
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns the number of bytes appended, 0 when the client has closed its side, and -1 for a
// timeout, a stop or an error.
ssize_t PeerEndpoint::ReceiveSome(int fd, std::string& into, int timeoutMs) const {
    if (WaitFor(fd, timeoutMs) != Wait::kReady) {
        return -1;
    }
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
    }
    return n;
}

bool PeerEndpoint::HoldUntilClosed(int fd) const {
    // POLLRDHUP: hang-up or reset by the client, without reading its data.
    return WaitFor(fd, -1, POLLRDHUP) == Wait::kReady;
}

void PeerEndpoint::CloseWithReset(int fd) {
    // Lingering switched on with a time of zero makes close drop unsent data and send RST instead
    // of FIN.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

ScriptedTcpPeer::ScriptedTcpPeer(std::vector<Step> script, const std::string& address,
                                 uint16_t port)
    : script_(std::move(script)), endpoint_(SOCK_STREAM, address, port, 4) {
    thread_ = std::thread([this] { Run(); });
}

ScriptedTcpPeer::~ScriptedTcpPeer() {
    endpoint_.Stop();
    thread_.join();
}

sockaddr_in ScriptedTcpPeer::address() const {
    return PeerAddress(endpoint_.address(), port());
}

bool ScriptedTcpPeer::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting too, so a script that finished earlier returns at
    // once. False means that the limit passed first.
    return doneCv_.wait_for(lock, limit, [this] { return done_; });
}

std::string ScriptedTcpPeer::received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

std::string ScriptedTcpPeer::Request(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The end of the script also ends the wait, so a peer that never reads a request does not hold
    // the caller for the full limit. The result is then empty.
    doneCv_.wait_for(lock, limit, [this] { return requestDone_ || done_; });
    return request_;
}

bool ScriptedTcpPeer::ReadSome(int fd) {
    std::string bytes;
    // Received into a local string without the lock, because this can wait for long and received()
    // must stay usable meanwhile.
    const ssize_t n = endpoint_.ReceiveSome(fd, bytes);
    if (n <= 0) {
        // Only 0 means that the client closed. The flag sticks, so the steps can tell a close from
        // a stop or timeout, which also end reading.
        clientClosed_ = clientClosed_ || n == 0;
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    received_ += bytes;
    return true;
}

bool ScriptedTcpPeer::ReceiveHttpRequest(int fd) {
    size_t start = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The search starts where the received bytes end now, so the headers of an earlier request
        // on this connection are not found again.
        start = received_.size();
    }
    bool complete = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            size_t end = received_.find("\r\n\r\n", start);
            if (end != std::string::npos) {
                // The header block is passed with the CR LF of its last line. With start 0, the
                // empty line found at 50 and a Content-Length of 10, the request is complete at 50
                // + 4 + 10 = 64 bytes.
                size_t need = end + 4 + ContentLength(received_.substr(start, end + 2 - start));
                if (received_.size() >= need) {
                    complete = true;
                    break;
                }
            }
        }
        if (!ReadSome(fd)) {
            break;
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Published even when cut short, so that Request returns what came instead of waiting on.
    request_ = received_.substr(start);
    requestDone_ = true;
    doneCv_.notify_all();
    return complete || clientClosed_;  // stopped or timed out: give up
}

void ScriptedTcpPeer::Run() {
    // One client is served. If none comes in time the script is skipped, but done_ is still set
    // below.
    int conn = endpoint_.Accept(PeerEndpoint::kSafetyMs);
    if (conn >= 0) {
        accepted_ = true;
        for (const Step& step : script_) {
            bool goOn = true;
            switch (step.kind) {
                case Step::Kind::kSend:
                    goOn = endpoint_.SendAll(conn, step.bytes);
                    break;
                case Step::Kind::kPause:
                    goOn = endpoint_.Pause(step.ms);
                    break;
                case Step::Kind::kReadUntil: {
                    for (;;) {
                        {
                            std::lock_guard<std::mutex> guard(mutex_);
                            // Looks through everything received so far, so text that an earlier
                            // step already read satisfies this one without waiting.
                            if (received_.find(step.bytes) != std::string::npos) {
                                break;
                            }
                        }
                        if (!ReadSome(conn)) {
                            // After a close by the client the script goes on, since a client that
                            // has only shut down its sending side can still read an answer.
                            goOn = clientClosed_;  // stopped or timed out: give up
                            break;
                        }
                    }
                    break;
                }
                case Step::Kind::kReadHttpRequest:
                    goOn = ReceiveHttpRequest(conn);
                    break;
                case Step::Kind::kReadToEnd:
                    // A client close, a timeout or a stop ends the reading, and none of them ends
                    // the script here.
                    while (ReadSome(conn)) {
                    }
                    break;
                // The client sees the end of the stream but can still send, and later steps can
                // still read.
                case Step::Kind::kShutdownSend:
                    ::shutdown(conn, SHUT_WR);
                    break;
                case Step::Kind::kClose:
                    ::close(conn);
                    // Ends the script after this step and keeps the close below from running
                    // twice.
                    conn = -1;
                    break;
                case Step::Kind::kReset:
                    PeerEndpoint::CloseWithReset(conn);
                    conn = -1;
                    break;
                case Step::Kind::kHold:
                    if (endpoint_.HoldUntilClosed(conn)) {
                        clientClosed_ = true;
                    }
                    break;
            }
            if (!goOn || conn < 0) {
                break;
            }
        }
        if (conn >= 0) {
            ::close(conn);
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Changed under the mutex, so a waiter cannot miss it between testing the condition and going
    // to sleep.
    done_ = true;
    doneCv_.notify_all();
}

RefusingPort::RefusingPort(const std::string& address) : addressText_(address) {
    // Bound but never listening, so TCP connections are refused. Holding the socket open keeps the
    // system from giving the port to others.
    fd_ = BindPeerSocket(SOCK_STREAM, address, 0, port_);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

std::string RefusingPort::Url(const std::string& path) const {
    return "http://" + addressText_ + ":" + std::to_string(port_) + path;
}
