// Scripted HTTP peers on 127.0.0.1 for tests of the HTTP client and its
// users: a thread that accepts one connection, reads one request and plays
// a script of sends and pauses, then closes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpPeer {
public:
    struct Step {
        enum Kind { kSend, kPause, kHold } kind;
        std::string bytes;
        int ms = 0;
    };
    static Step Send(std::string bytes) { return {Step::kSend, std::move(bytes), 0}; }
    static Step Pause(int ms) { return {Step::kPause, {}, ms}; }
    // Stays connected and silent until the peer is destroyed.
    static Step Hold() { return {Step::kHold, {}, 0}; }

    // Listens on 127.0.0.1:`port` (0: any free port). Throws
    // std::runtime_error when it cannot listen.
    explicit HttpPeer(std::vector<Step> script, uint16_t port = 0);
    // A peer that answers the request with `response` and closes.
    explicit HttpPeer(std::string response) : HttpPeer(std::vector<Step>{Send(response)}) {}
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    uint16_t port() const { return port_; }
    std::string Url(const std::string& path = "/") const;
    // The bytes of the request received: its header block and the body its
    // Content-Length announces. Waits up to 40 s for it; empty if none came.
    std::string Request() const;

private:
    void Run();
    bool ReadRequest(int fd);
    enum class Wake { kReady, kTimeout, kStopped };
    // Waits for `events` on `fd` (fd < 0: for nothing but the stop signal).
    Wake WaitFor(int fd, short events, int timeoutMs) const;

    std::vector<Step> script_;
    int listenFd_ = -1;
    int stopFd_ = -1;  // eventfd, readable once the peer is being destroyed
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::string request_;
    bool requestDone_ = false;
    std::thread thread_;
};

// A loopback port on which nothing listens: bound (so no one else takes it
// while it lives) but not listening, so connecting is refused.
class HttpRefusingPort {
public:
    HttpRefusingPort();
    ~HttpRefusingPort();
    HttpRefusingPort(const HttpRefusingPort&) = delete;
    HttpRefusingPort& operator=(const HttpRefusingPort&) = delete;
    uint16_t port() const { return port_; }
    std::string Url(const std::string& path = "/") const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A header block of status line, `fillBytes` of filler header lines and
// then `lastHeader` (a whole line with its CR LF), closed by the empty line.
std::string HttpLongHeaderBlock(const std::string& statusLine, size_t fillBytes,
                                const std::string& lastHeader);
