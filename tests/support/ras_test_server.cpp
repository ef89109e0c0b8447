#include "support/ras_test_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int TICK_MS = 20;            // how often blocked loops look at the stop flag
constexpr int REQUEST_WAIT_MS = 2000;  // TCP: longest wait for the request's empty line

PeerStep Step(PeerStep::Kind kind) {
    return PeerStep{kind, {}, 0, 0};
}

bool Resolve(const std::string& address, uint16_t port, sockaddr_storage& out, socklen_t& length) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* result = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(address.c_str(), service.c_str(), &hints, &result) != 0) {
        return false;
    }
    std::memcpy(&out, result->ai_addr, result->ai_addrlen);
    length = result->ai_addrlen;
    freeaddrinfo(result);
    return true;
}

void Describe(const sockaddr_storage& address, std::string& text, uint16_t& port) {
    char buffer[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in4->sin_addr, buffer, sizeof buffer);
        port = ntohs(in4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof buffer);
        port = ntohs(in6->sin6_port);
    }
    text = buffer;
}

}  // namespace

PeerStep PeerSend(std::string bytes) {
    return PeerStep{PeerStep::Send, std::move(bytes), 0, 0};
}
PeerStep PeerSendFromOther(std::string bytes) {
    return PeerStep{PeerStep::SendFromOther, std::move(bytes), 0, 0};
}
PeerStep PeerPause(int ms) {
    return PeerStep{PeerStep::Pause, {}, ms, 0};
}
PeerStep PeerClose() {
    return Step(PeerStep::Close);
}
PeerStep PeerReset() {
    return Step(PeerStep::Reset);
}
PeerStep PeerWaitClose() {
    return Step(PeerStep::WaitClose);
}
PeerStep PeerFlood(std::string bytes, int count, int ms) {
    return PeerStep{PeerStep::Flood, std::move(bytes), ms, count};
}

std::string AnswerText(int status, const std::string& reason, const PeerOptions& options,
                       bool endLine) {
    std::string text = std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : options) {
        text += name + ": " + value + "\r\n";
    }
    if (endLine) {
        text += "\r\n";
    }
    return text;
}

ScriptedPeer::ScriptedPeer(PeerProto proto, const std::string& address, uint16_t port)
    : proto_(proto), address_(address) {
    sockaddr_storage local{};
    socklen_t length = 0;
    if (!Resolve(address, port, local, length)) {
        throw std::runtime_error("ScriptedPeer: bad address " + address);
    }
    fd_ = socket(local.ss_family, proto == PeerProto::Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd_ < 0) {
        throw std::runtime_error("ScriptedPeer: socket failed");
    }
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        (proto == PeerProto::Tcp && listen(fd_, 16) != 0)) {
        int err = errno;
        close(fd_);
        throw std::runtime_error("ScriptedPeer: cannot bind " + address + ":" +
                                 std::to_string(port) + ": " + std::strerror(err));
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    std::string ignored;
    Describe(bound, ignored, port_);
    thread_ = std::thread(
        proto == PeerProto::Udp ? &ScriptedPeer::ServeUdp : &ScriptedPeer::ServeTcp, this);
}

ScriptedPeer::~ScriptedPeer() {
    stop_ = true;
    thread_.join();
    for (auto& connection : connections_) {
        connection.join();
    }
    close(fd_);
}

void ScriptedPeer::Queue(PeerScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(script));
}

void ScriptedPeer::SetDefault(PeerScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = std::move(script);
}

void ScriptedPeer::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<PeerExchange> ScriptedPeer::exchanges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PeerExchange> copy = exchanges_;
    std::sort(copy.begin(), copy.end(),
              [](const PeerExchange& a, const PeerExchange& b) { return a.index < b.index; });
    return copy;
}

PeerScript ScriptedPeer::ScriptFor(const PeerExchange& exchange) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (responder_) {
        return responder_(exchange);
    }
    if (!queue_.empty()) {
        PeerScript script = std::move(queue_.front());
        queue_.erase(queue_.begin());
        return script;
    }
    return default_;
}

void ScriptedPeer::Record(const PeerExchange& exchange) {
    std::lock_guard<std::mutex> lock(mutex_);
    exchanges_.push_back(exchange);
}

void ScriptedPeer::Sleep(int ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Stopping() && std::chrono::steady_clock::now() < until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(TICK_MS)));
    }
}

void ScriptedPeer::ServeUdp() {
    std::vector<char> buffer(65536);
    while (!Stopping()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, TICK_MS) <= 0) {
            continue;
        }
        sockaddr_storage client{};
        socklen_t clientLength = sizeof client;
        ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                             reinterpret_cast<sockaddr*>(&client), &clientLength);
        if (n < 0) {
            continue;
        }
        PeerExchange exchange{nextIndex_++, std::string(buffer.data(), n), {}, 0};
        Describe(client, exchange.clientAddress, exchange.clientPort);
        Record(exchange);
        const auto* to = reinterpret_cast<const sockaddr*>(&client);
        for (const PeerStep& step : ScriptFor(exchange)) {
            if (Stopping()) {
                break;
            }
            switch (step.kind) {
                case PeerStep::Send:
                    sendto(fd_, step.bytes.data(), step.bytes.size(), 0, to, clientLength);
                    break;
                case PeerStep::SendFromOther: {
                    sockaddr_storage other{};
                    socklen_t otherLength = 0;
                    Resolve(address_, 0, other, otherLength);
                    int s = socket(other.ss_family, SOCK_DGRAM, 0);
                    if (s >= 0) {
                        bind(s, reinterpret_cast<sockaddr*>(&other), otherLength);
                        sendto(s, step.bytes.data(), step.bytes.size(), 0, to, clientLength);
                        close(s);
                    }
                    break;
                }
                case PeerStep::Pause:
                    Sleep(step.ms);
                    break;
                case PeerStep::Flood:
                    for (int i = 0; i < step.count && !Stopping(); ++i) {
                        if (sendto(fd_, step.bytes.data(), step.bytes.size(), 0, to, clientLength) <
                            0) {
                            break;
                        }
                        Sleep(step.ms);
                    }
                    break;
                default:
                    break;  // closing means nothing to a datagram peer
            }
        }
    }
}

void ScriptedPeer::ServeTcp() {
    while (!Stopping()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, TICK_MS) <= 0) {
            continue;
        }
        sockaddr_storage client{};
        socklen_t clientLength = sizeof client;
        int fd = accept(fd_, reinterpret_cast<sockaddr*>(&client), &clientLength);
        if (fd < 0) {
            continue;
        }
        PeerExchange exchange{nextIndex_++, {}, {}, 0};
        Describe(client, exchange.clientAddress, exchange.clientPort);
        connections_.emplace_back(&ScriptedPeer::ServeConnection, this, fd, exchange);
    }
}

void ScriptedPeer::ServeConnection(int fd, PeerExchange exchange) {
    // The request: up to its empty line, the client's close, or a while.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(REQUEST_WAIT_MS);
    char buffer[4096];
    while (!Stopping() && exchange.request.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, TICK_MS) <= 0) {
            continue;
        }
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        exchange.request.append(buffer, n);
    }
    Record(exchange);

    // Writes everything unless the client goes away or the peer stops.
    auto sendAll = [&](const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size() && !Stopping()) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, TICK_MS) <= 0) {
                continue;
            }
            ssize_t n =
                send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) {
                return false;
            }
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        return done == bytes.size();
    };

    bool open = true;
    for (const PeerStep& step : ScriptFor(exchange)) {
        if (Stopping() || !open) {
            break;
        }
        switch (step.kind) {
            case PeerStep::Send:
                open = sendAll(step.bytes);
                break;
            case PeerStep::Pause:
                Sleep(step.ms);
                break;
            case PeerStep::Close:
                open = false;
                break;
            case PeerStep::Reset: {
                linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                open = false;
                break;
            }
            case PeerStep::WaitClose:
                // Watches for the close without reading, so what the client
                // sends piles up unread.
                while (!Stopping()) {
                    pollfd p{fd, POLLRDHUP, 0};
                    if (poll(&p, 1, TICK_MS) > 0) {
                        break;
                    }
                }
                break;
            case PeerStep::Flood:
                for (int i = 0; i < step.count && open && !Stopping(); ++i) {
                    open = sendAll(step.bytes);
                    Sleep(step.ms);
                }
                break;
            case PeerStep::SendFromOther:
                break;  // a stream has one source
        }
    }
    close(fd);
}
