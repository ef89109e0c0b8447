// Scripted network peers for tests. They listen on loopback by default;
// inside a test's own network namespace (netns-run) they may take any
// address given to lo.
//
// PeerEndpoint is the one engine under all of them: a bound socket, a stop
// event that ends every wait of a script at once, and the waits, sends and
// closes that scripts are made of. ScriptedTcpPeer plays one connection's
// script for the probe tests; ScriptedPeer (ras_test_server.h) answers
// request after request over UDP or TCP; TlsTestPeer (tls_test_peer.h)
// puts TLS on the same machinery.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An IPv4 socket address from dotted text and port.
sockaddr_in PeerAddress(const std::string& address, uint16_t port);

// Number of descriptors the process has open, to show that nothing leaked.
int OpenDescriptorCount();
// The count once it is back at `expected`, or after a second of waiting.
// Another thread of the process may hold a descriptor for a moment after
// the code under test has returned; a leak stays, and shows.
int DescriptorCountBackTo(int expected);

// Binds a socket of `type` (SOCK_STREAM, SOCK_DGRAM) to address:port, port
// 0 taking any free one; the number chosen comes back in `boundPort`. The
// address is numeric IPv4 or IPv6. Throws std::runtime_error when it cannot.
int BindPeerSocket(int type, const std::string& address, uint16_t port, uint16_t& boundPort);

// A loopback port of `type` that was free a moment ago: bound to port 0,
// the number taken and the socket closed. Whoever binds it next may lose
// the race to another process and should be ready to try again. 0 when no
// port could be had.
uint16_t FreeLoopbackPort(int type = SOCK_STREAM);

// Text form of a socket address and its port.
void DescribePeerAddress(const sockaddr_storage& address, std::string& text, uint16_t& port);

class PeerEndpoint {
public:
    // No wait of a script lasts longer than this: a broken test fails
    // instead of hanging until ctest's time-out.
    static constexpr int kSafetyMs = 60 * 1000;

    enum class Wait { kReady, kTimedOut, kStopped };

    // Binds address:port (listening, for SOCK_STREAM). Throws
    // std::runtime_error when it cannot.
    PeerEndpoint(int type, const std::string& address, uint16_t port, int backlog = 16);
    ~PeerEndpoint();
    PeerEndpoint(const PeerEndpoint&) = delete;
    PeerEndpoint& operator=(const PeerEndpoint&) = delete;

    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }
    std::string Url(const std::string& path = "/") const;

    // Ends every wait, now and later. The owner then joins its threads.
    void Stop();
    bool stopped() const { return stopped_; }

    // Waits for `events` on `fd` (-1: for nothing but the time) until
    // `timeoutMs` (-1: no limit) or Stop().
    Wait WaitFor(int fd, int timeoutMs, short events = POLLIN) const;
    // Sleeps `ms`; false when stopped first.
    bool Pause(int ms) const { return WaitFor(-1, ms) == Wait::kTimedOut; }
    // Accepts a connection (flags as accept4's); -1 when stopped, after
    // `timeoutMs` or on failure. `from` may be null.
    int Accept(int timeoutMs, int flags = 0, sockaddr_storage* from = nullptr) const;
    // Sends all bytes, waiting for room before each send so that a client
    // that stops reading cannot keep Stop() from ending the script. False
    // when the client has gone, on stop or after kSafetyMs without room.
    bool SendAll(int fd, const std::string& bytes) const;
    // Receives what has come within `timeoutMs`: > 0 bytes, 0 the client
    // closed its side, -1 failure, stop or time-out.
    ssize_t ReceiveSome(int fd, std::string& into, int timeoutMs = kSafetyMs) const;
    // Keeps the connection silent, reading nothing, until the client hangs
    // up (true) or Stop() (false).
    bool HoldUntilClosed(int fd) const;
    // Abortive close: the client sees a reset.
    static void CloseWithReset(int fd);

private:
    int fd_ = -1;
    int stopFd_ = -1;
    uint16_t port_ = 0;
    std::string address_;
    std::atomic<bool> stopped_{false};
};

class ScriptedTcpPeer {
public:
    struct Step {
        enum class Kind {
            kSend,
            kPause,
            kReadUntil,
            kReadHttpRequest,
            kReadToEnd,
            kShutdownSend,
            kClose,
            kReset,
            kHold
        };
        Kind kind;
        std::string bytes;
        int ms = 0;
    };

    static Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes), 0}; }
    static Step Pause(int ms) { return {Step::Kind::kPause, {}, ms}; }
    // Reads until the bytes received so far contain `terminator` (or the
    // client closes).
    static Step ReadUntil(std::string terminator) {
        return {Step::Kind::kReadUntil, std::move(terminator), 0};
    }
    // Reads an HTTP request header up to its empty line.
    static Step ReadRequest() { return ReadUntil("\r\n\r\n"); }
    // Reads one whole HTTP request: the header block and the body its
    // Content-Length announces (or until the client closes). What it read
    // is then available from Request().
    static Step ReadHttpRequest() { return {Step::Kind::kReadHttpRequest, {}, 0}; }
    // Reads until the client closes its side.
    static Step ReadToEnd() { return {Step::Kind::kReadToEnd, {}, 0}; }
    // Ends our sending side (FIN) but keeps reading possible: a close at
    // once that cannot turn into a reset by unread request bytes.
    static Step ShutdownSend() { return {Step::Kind::kShutdownSend, {}, 0}; }
    // Orderly close (FIN).
    static Step Close() { return {Step::Kind::kClose, {}, 0}; }
    // Abortive close (RST).
    static Step Reset() { return {Step::Kind::kReset, {}, 0}; }
    // Keeps the connection open without reading until the client closes its
    // side or the peer is destroyed.
    static Step Hold() { return {Step::Kind::kHold, {}, 0}; }

    // Listens on address:port (0: any free port), accepts one connection and
    // plays the script; the connection is closed when the script ends.
    explicit ScriptedTcpPeer(std::vector<Step> script, const std::string& address = "127.0.0.1",
                             uint16_t port = 0);
    // Ends any wait of the script (Hold included) and joins the thread.
    ~ScriptedTcpPeer();
    ScriptedTcpPeer(const ScriptedTcpPeer&) = delete;
    ScriptedTcpPeer& operator=(const ScriptedTcpPeer&) = delete;

    uint16_t port() const { return endpoint_.port(); }
    std::string portText() const { return std::to_string(port()); }
    sockaddr_in address() const;
    std::string Url(const std::string& path = "/") const { return endpoint_.Url(path); }

    // Waits until the script has played; false when it has not in time.
    bool WaitDone(std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool accepted() const { return accepted_; }
    // A read saw the client close its side.
    bool clientClosed() const { return clientClosed_; }
    // Everything read from the client so far.
    std::string received() const;
    // The bytes the ReadHttpRequest step read. Waits until that step (or
    // the whole script) has ended; empty if no request came.
    std::string Request(std::chrono::milliseconds limit = std::chrono::seconds(40)) const;

private:
    void Run();
    bool ReadSome(int fd);            // false: closed, failed or stopped
    bool ReceiveHttpRequest(int fd);  // false: stopped or timed out

    std::vector<Step> script_;
    PeerEndpoint endpoint_;
    std::atomic<bool> accepted_{false};
    std::atomic<bool> clientClosed_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable doneCv_;
    bool done_ = false;
    bool requestDone_ = false;
    std::string received_;
    std::string request_;
    std::thread thread_;
};

// A port on which nothing listens: bound but not listening, so connecting
// to it is refused for as long as the object lives.
class RefusingPort {
public:
    explicit RefusingPort(const std::string& address = "127.0.0.1");
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    std::string Url(const std::string& path = "/") const;

private:
    std::string addressText_;
    int fd_ = -1;
    uint16_t port_ = 0;
};
