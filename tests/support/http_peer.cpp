#include "support/http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace {

constexpr int kRequestTimeoutMs = 10'000;

int OpenLoopbackSocket(uint16_t port, uint16_t* boundPort) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("bind to loopback port " + std::to_string(port) + " failed");
    }
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

std::string LoopbackUrl(uint16_t port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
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

HttpPeer::HttpPeer(std::vector<Step> script, uint16_t port) : script_(std::move(script)) {
    listenFd_ = OpenLoopbackSocket(port, &port_);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0 || listen(listenFd_, 4) != 0) {
        close(listenFd_);
        if (stopFd_ >= 0) {
            close(stopFd_);
        }
        throw std::runtime_error("listen failed");
    }
    thread_ = std::thread([this] { Run(); });
}

HttpPeer::~HttpPeer() {
    uint64_t one = 1;
    (void)!write(stopFd_, &one, sizeof one);
    thread_.join();
    close(listenFd_);
    close(stopFd_);
}

std::string HttpPeer::Url(const std::string& path) const {
    return LoopbackUrl(port_, path);
}

std::string HttpPeer::Request() const {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(40), [this] { return requestDone_; });
    return request_;
}

HttpPeer::Wake HttpPeer::WaitFor(int fd, short events, int timeoutMs) const {
    // poll skips a negative descriptor.
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd, events, 0}};
    int n = poll(fds, 2, timeoutMs);
    if (n < 0 || (fds[0].revents & POLLIN) != 0) {
        return Wake::kStopped;
    }
    return n > 0 ? Wake::kReady : Wake::kTimeout;
}

bool HttpPeer::ReadRequest(int fd) {
    std::string got;
    size_t need = std::string::npos;  // total bytes, known once the head is in
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    while (need == std::string::npos || got.size() < need) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            WaitFor(fd, POLLIN, static_cast<int>(left.count())) != Wake::kReady) {
            break;
        }
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
        size_t end = got.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
            need = end + 4 + ContentLength(got.substr(0, end + 2));
        }
    }
    std::lock_guard lock(mutex_);
    request_ = got;
    requestDone_ = true;
    cv_.notify_all();
    return need != std::string::npos && got.size() >= need;
}

void HttpPeer::Run() {
    int fd = -1;
    if (WaitFor(listenFd_, POLLIN, 60'000) == Wake::kReady) {
        fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) {
        std::lock_guard lock(mutex_);
        requestDone_ = true;
        cv_.notify_all();
        return;
    }
    ReadRequest(fd);
    for (const Step& step : script_) {
        if (step.kind == Step::kSend) {
            size_t sent = 0;
            while (sent < step.bytes.size() && WaitFor(fd, POLLOUT, 30'000) == Wake::kReady) {
                ssize_t n =
                    send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            if (sent < step.bytes.size()) {
                break;  // the client has gone
            }
        } else if (step.kind == Step::kPause) {
            if (WaitFor(-1, 0, step.ms) == Wake::kStopped) {
                break;
            }
        } else {
            WaitFor(-1, 0, -1);
            break;
        }
    }
    shutdown(fd, SHUT_WR);
    close(fd);
}

HttpRefusingPort::HttpRefusingPort() {
    fd_ = OpenLoopbackSocket(0, &port_);
}

HttpRefusingPort::~HttpRefusingPort() {
    close(fd_);
}

std::string HttpRefusingPort::Url(const std::string& path) const {
    return LoopbackUrl(port_, path);
}

std::string HttpLongHeaderBlock(const std::string& statusLine, size_t fillBytes,
                                const std::string& lastHeader) {
    std::string block = statusLine;
    for (int i = 0; block.size() < statusLine.size() + fillBytes; ++i) {
        block += "X-Fill-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
    }
    return block + lastHeader + "\r\n";
}
