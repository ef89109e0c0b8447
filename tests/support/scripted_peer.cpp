#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// No script wait lasts longer than this: a broken test fails instead of
// hanging until ctest's time-out.
constexpr int kSafetyMs = 60 * 1000;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A bound socket of `type` on address:port; the chosen port comes back.
int BoundSocket(int type, const std::string& address, uint16_t port, uint16_t& boundPort) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail("socket");
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = PeerAddress(address, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        Fail("bind " + address + ":" + std::to_string(port));
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    boundPort = ntohs(sa.sin_port);
    return fd;
}

int StopEvent() {
    int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) {
        Fail("eventfd");
    }
    return fd;
}

void Signal(int stopFd) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd, &one, sizeof one);
}

// Waits for `events` on `fd` (none: fd -1) or the stop event. 1 ready,
// 0 time-out, -1 stopped.
int WaitFor(int fd, int stopFd, int timeoutMs, short events = POLLIN) {
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int count = fd >= 0 ? 2 : 1;
    pollfd* set = fd >= 0 ? p : p + 1;
    for (;;) {
        int rc = ::poll(set, static_cast<nfds_t>(count), timeoutMs);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc <= 0) {
            return rc == 0 ? 0 : -1;
        }
        if (p[1].revents != 0) {
            return -1;
        }
        return 1;
    }
}

std::string HttpUrl(const std::string& address, uint16_t port, const std::string& path) {
    return "http://" + address + ":" + std::to_string(port) + path;
}

// The Content-Length of a request's header block, 0 when it has none.
size_t ContentLength(const std::string& head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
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

ScriptedTcpPeer::ScriptedTcpPeer(std::vector<Step> script, const std::string& address,
                                 uint16_t port)
    : script_(std::move(script)), addressText_(address) {
    listenFd_ = BoundSocket(SOCK_STREAM, address, port, port_);
    if (::listen(listenFd_, 4) != 0) {
        ::close(listenFd_);
        Fail("listen");
    }
    stopFd_ = StopEvent();
    thread_ = std::thread([this] { Run(); });
}

ScriptedTcpPeer::~ScriptedTcpPeer() {
    Signal(stopFd_);
    thread_.join();
    ::close(listenFd_);
    ::close(stopFd_);
}

sockaddr_in ScriptedTcpPeer::address() const {
    return PeerAddress(addressText_, port_);
}

std::string ScriptedTcpPeer::Url(const std::string& path) const {
    return HttpUrl(addressText_, port_, path);
}

bool ScriptedTcpPeer::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return doneCv_.wait_for(lock, limit, [this] { return done_; });
}

std::string ScriptedTcpPeer::received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

std::string ScriptedTcpPeer::Request(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    doneCv_.wait_for(lock, limit, [this] { return requestDone_ || done_; });
    return request_;
}

bool ScriptedTcpPeer::WaitReadable(int fd, int timeoutMs) {
    return WaitFor(fd, stopFd_, timeoutMs) == 1;
}

bool ScriptedTcpPeer::ReadSome(int fd) {
    if (!WaitReadable(fd, kSafetyMs)) {
        return false;
    }
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
        clientClosed_ = clientClosed_ || n == 0;
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    received_.append(buf, static_cast<size_t>(n));
    return true;
}

// Waits for room before each send, so that a client that stops reading
// cannot keep the destructor from ending the script.
bool ScriptedTcpPeer::SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (WaitFor(fd, stopFd_, kSafetyMs, POLLOUT) != 1) {
            return false;
        }
        ssize_t n =
            ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ScriptedTcpPeer::ReceiveHttpRequest(int fd) {
    size_t start = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        start = received_.size();
    }
    bool complete = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            size_t end = received_.find("\r\n\r\n", start);
            if (end != std::string::npos) {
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
    request_ = received_.substr(start);
    requestDone_ = true;
    doneCv_.notify_all();
    return complete || clientClosed_;  // stopped or timed out: give up
}

void ScriptedTcpPeer::Run() {
    int conn = -1;
    if (WaitReadable(listenFd_, kSafetyMs)) {
        conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (conn >= 0) {
        accepted_ = true;
        for (const Step& step : script_) {
            bool goOn = true;
            switch (step.kind) {
                case Step::Kind::kSend:
                    goOn = SendAll(conn, step.bytes);
                    break;
                case Step::Kind::kPause:
                    goOn = WaitFor(-1, stopFd_, step.ms) == 0;
                    break;
                case Step::Kind::kReadUntil: {
                    for (;;) {
                        {
                            std::lock_guard<std::mutex> guard(mutex_);
                            if (received_.find(step.bytes) != std::string::npos) {
                                break;
                            }
                        }
                        if (!ReadSome(conn)) {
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
                    while (ReadSome(conn)) {
                    }
                    break;
                case Step::Kind::kShutdownSend:
                    ::shutdown(conn, SHUT_WR);
                    break;
                case Step::Kind::kClose:
                    ::close(conn);
                    conn = -1;
                    break;
                case Step::Kind::kReset: {
                    linger hard{1, 0};
                    ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    ::close(conn);
                    conn = -1;
                    break;
                }
                case Step::Kind::kHold:
                    // Hang-up or reset by the client, without reading its data.
                    if (WaitFor(conn, stopFd_, -1, POLLRDHUP) == 1) {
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
    done_ = true;
    doneCv_.notify_all();
}

RefusingPort::RefusingPort(const std::string& address) : addressText_(address) {
    fd_ = BoundSocket(SOCK_STREAM, address, 0, port_);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

std::string RefusingPort::Url(const std::string& path) const {
    return HttpUrl(addressText_, port_, path);
}

ScriptedUdpPeer::ScriptedUdpPeer(Handler handler, const std::string& address, uint16_t port)
    : handler_(std::move(handler)) {
    fd_ = BoundSocket(SOCK_DGRAM, address, port, port_);
    stopFd_ = StopEvent();
    thread_ = std::thread([this] { Run(); });
}

ScriptedUdpPeer::~ScriptedUdpPeer() {
    Signal(stopFd_);
    thread_.join();
    ::close(fd_);
    ::close(stopFd_);
}

std::vector<std::string> ScriptedUdpPeer::received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

void ScriptedUdpPeer::Run() {
    while (WaitFor(fd_, stopFd_, -1) == 1) {
        char buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            continue;
        }
        std::string datagram(buf, static_cast<size_t>(n));
        {
            std::lock_guard<std::mutex> guard(mutex_);
            received_.push_back(datagram);
        }
        if (std::optional<std::string> reply = handler_(datagram)) {
            ::sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
}
