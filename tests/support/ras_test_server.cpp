/*
 * Runs a peer whose background thread waits for requests, records each one and plays a script of
 * steps back. Datagrams are served one after another on that thread, while each accepted TCP
 * connection gets its own thread. ScriptFor chooses the script from the responder, else the queue,
 * else the default. The mutex guards scripts and records, which the test and the serving threads
 * share, and the endpoint's stop signal ends the waits so that the destructor can join.
 */
#include "support/ras_test_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

constexpr int REQUEST_WAIT_MS = 2000;  // TCP: longest wait for the request's empty line

PeerStep Step(PeerStep::Kind kind) {
    return PeerStep{kind, {}, 0, 0};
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
    // With status 200, reason "OK" and one option Port = 5000 the text is "200 OK", "Port: 5000"
    // and an empty line, each ended by CR LF. Without the empty line a reader sees a header block
    // that never finishes.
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
    : proto_(proto), endpoint_(proto == PeerProto::Udp ? SOCK_DGRAM : SOCK_STREAM, address, port) {
    // Started in the body, not the initializer list, because the thread uses connections_, which
    // is declared after thread_ and would not be constructed yet.
    thread_ = std::thread(
        proto == PeerProto::Udp ? &ScriptedPeer::ServeUdp : &ScriptedPeer::ServeTcp, this);
}

ScriptedPeer::~ScriptedPeer() {
    // The order matters: the stop wakes the serving thread, and only once that thread is joined
    // can connections_ no longer grow while the loop walks it.
    endpoint_.Stop();
    thread_.join();
    for (auto& connection : connections_) {
        connection.join();
    }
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
    // TCP connections are recorded when their request has been read, so a slow client 0 can land
    // behind client 1. Sorting by index restores the order of arrival.
    std::sort(copy.begin(), copy.end(),
              [](const PeerExchange& a, const PeerExchange& b) { return a.index < b.index; });
    return copy;
}

PeerScript ScriptedPeer::ScriptFor(const PeerExchange& exchange) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (responder_) {
        // Runs with the mutex held, so a responder must not call Queue, SetDefault, SetResponder
        // or exchanges() on its own peer: that would deadlock. It also means that responders of
        // parallel connections run one at a time.
        return responder_(exchange);
    }
    if (!queue_.empty()) {
        // A queued script is used up by one request: with A and B queued and D as default, four
        // requests get A, B, D, D.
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

void ScriptedPeer::ServeUdp() {
    const int fd = endpoint_.fd();
    // Larger than the biggest UDP payload, so no datagram is cut off.
    std::vector<char> buffer(65536);
    while (endpoint_.WaitFor(fd, -1) == PeerEndpoint::Wait::kReady) {
        sockaddr_storage client{};
        socklen_t clientLength = sizeof client;
        // Readiness does not guarantee a datagram, as the kernel may still drop one with a bad
        // checksum. A blocking read would then leave the thread deaf to a stop.
        ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&client), &clientLength);
        if (n < 0) {
            continue;
        }
        // Only the one serving thread touches nextIndex_, so it needs no lock.
        PeerExchange exchange{nextIndex_++, std::string(buffer.data(), n), {}, 0};
        DescribePeerAddress(client, exchange.clientAddress, exchange.clientPort);
        // Recorded before the script plays, so a client that has its answer can rely on the
        // request being in exchanges().
        Record(exchange);
        const auto* to = reinterpret_cast<const sockaddr*>(&client);
        for (const PeerStep& step : ScriptFor(exchange)) {
            if (endpoint_.stopped()) {
                break;
            }
            switch (step.kind) {
                case PeerStep::Send:
                    sendto(fd, step.bytes.data(), step.bytes.size(), 0, to, clientLength);
                    break;
                case PeerStep::SendFromOther: {
                    try {
                        uint16_t otherPort = 0;
                        // Port 0 lets the system pick a port, so the answer comes from the right
                        // address but not from the port the client wrote to.
                        int s = BindPeerSocket(SOCK_DGRAM, endpoint_.address(), 0, otherPort);
                        sendto(s, step.bytes.data(), step.bytes.size(), 0, to, clientLength);
                        close(s);
                    } catch (const std::exception&) {
                        // no second socket: the client sees nothing, as from a lost datagram
                    }
                    break;
                }
                case PeerStep::Pause:
                    endpoint_.Pause(step.ms);
                    break;
                case PeerStep::Flood:
                    for (int i = 0; i < step.count && !endpoint_.stopped(); ++i) {
                        if (sendto(fd, step.bytes.data(), step.bytes.size(), 0, to, clientLength) <
                            0) {
                            break;
                        }
                        endpoint_.Pause(step.ms);
                    }
                    break;
                default:
                    break;  // closing means nothing to a datagram peer
            }
        }
    }
}

void ScriptedPeer::ServeTcp() {
    for (;;) {
        sockaddr_storage client{};
        int fd = endpoint_.Accept(-1, 0, &client);
        // Without a stop, a failed accept concerns one client at most, so the peer goes on
        // listening.
        if (fd < 0) {
            if (endpoint_.stopped()) {
                return;
            }
            continue;
        }
        PeerExchange exchange{nextIndex_++, {}, {}, 0};
        DescribePeerAddress(client, exchange.clientAddress, exchange.clientPort);
        // The new thread takes over the descriptor and closes it. Finished threads stay in the
        // list until the destructor joins them.
        connections_.emplace_back(&ScriptedPeer::ServeConnection, this, fd, exchange);
    }
}

void ScriptedPeer::ServeConnection(int fd, PeerExchange exchange) {
    // The request: up to its empty line, the client's close, or a while.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(REQUEST_WAIT_MS);
    while (exchange.request.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // The limit covers the whole request, not each read: after 500 ms of trickling bytes the
        // next read may wait 1500 ms at most.
        if (left.count() <= 0 ||
            endpoint_.ReceiveSome(fd, exchange.request, static_cast<int>(left.count())) <= 0) {
            break;
        }
    }
    // A partial or even empty request is recorded and answered too, so a client that only connects
    // still counts as an exchange.
    Record(exchange);

    bool open = true;
    for (const PeerStep& step : ScriptFor(exchange)) {
        if (endpoint_.stopped() || !open) {
            break;
        }
        switch (step.kind) {
            case PeerStep::Send:
                open = endpoint_.SendAll(fd, step.bytes);
                break;
            case PeerStep::Pause:
                endpoint_.Pause(step.ms);
                break;
            case PeerStep::Close:
                // Only leaves the loop; the descriptor is closed once, below it.
                open = false;
                break;
            case PeerStep::Reset:
                PeerEndpoint::CloseWithReset(fd);
                // Marks the descriptor as gone. A second close could hit the same number after
                // another thread has been given it.
                fd = -1;
                open = false;
                break;
            case PeerStep::WaitClose:
                // Watches for the close without reading, so what the client
                // sends piles up unread.
                endpoint_.HoldUntilClosed(fd);
                break;
            case PeerStep::Flood:
                for (int i = 0; i < step.count && open && !endpoint_.stopped(); ++i) {
                    // A failed send, for example to a client that has left, clears the flag and so
                    // ends both the flood and the script.
                    open = endpoint_.SendAll(fd, step.bytes);
                    endpoint_.Pause(step.ms);
                }
                break;
            case PeerStep::SendFromOther:
                break;  // a stream has one source
        }
    }
    if (fd >= 0) {
        close(fd);
    }
}
