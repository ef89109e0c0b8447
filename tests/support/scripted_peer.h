// Scripted network peers for probe tests: a thread that accepts one TCP
// connection and plays a script of sends, reads, pauses and closes, and a
// UDP responder. They listen on loopback by default; inside a test's own
// network namespace (netns-run) they may take any address given to lo.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// An IPv4 socket address from dotted text and port.
sockaddr_in PeerAddress(const std::string& address, uint16_t port);

// Number of descriptors the process has open, to show that nothing leaked.
int OpenDescriptorCount();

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

    uint16_t port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    sockaddr_in address() const;
    std::string Url(const std::string& path = "/") const;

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
    bool WaitReadable(int fd, int timeoutMs);        // false: stopped or timed out
    bool ReadSome(int fd);                           // false: closed, failed or stopped
    bool SendAll(int fd, const std::string& bytes);  // false: client gone or stopped
    bool ReceiveHttpRequest(int fd);                 // false: stopped or timed out

    std::vector<Step> script_;
    std::string addressText_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    uint16_t port_ = 0;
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

// Answers every datagram with what the handler returns (nothing for
// nullopt) and records the datagrams.
class ScriptedUdpPeer {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& datagram)>;

    explicit ScriptedUdpPeer(Handler handler, const std::string& address = "127.0.0.1",
                             uint16_t port = 0);
    ~ScriptedUdpPeer();
    ScriptedUdpPeer(const ScriptedUdpPeer&) = delete;
    ScriptedUdpPeer& operator=(const ScriptedUdpPeer&) = delete;

    uint16_t port() const { return port_; }
    std::vector<std::string> received() const;

private:
    void Run();

    Handler handler_;
    int fd_ = -1;
    int stopFd_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};
