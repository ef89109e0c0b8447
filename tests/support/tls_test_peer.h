// A scripted TLS server for tests of the HTTPS probe: on the TCP machinery
// of the scripted peers (PeerEndpoint), a thread that accepts one
// connection, runs the server side of the handshake with a
// certificate made at run time (no key is ever stored on disk), then plays
// a script of reads, sends and closes. It listens on loopback by default;
// inside a test's own network namespace it may take any address given to lo.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_peer.h"

struct ssl_st;
struct ssl_ctx_st;

// The certificate every TlsTestPeer presents: issued by a test authority
// that never signs anything else. The texts are as an RFC 2253 printer and
// ASN1_TIME_print show them.
struct TlsTestCertificate {
    static constexpr char kSubject[] = "CN=vemo-test.example,O=Vemo Test Org,C=JP";
    static constexpr char kIssuer[] = "CN=Vemo Test Authority,O=Vemo Test Org,C=JP";
    static constexpr char kNotBefore[] = "Jan  2 03:04:05 2020 GMT";
    static constexpr char kNotAfter[] = "Apr  5 06:07:08 2021 GMT";  // long expired
};

struct TlsTestPeerOptions {
    // Protocol range of the server (TLS1_2_VERSION etc.); 0: the library's
    // own bound. A range below TLS 1.2 lowers the security level so that
    // the library agrees to serve it.
    int minVersion = 0;
    int maxVersion = 0;
};

class TlsTestPeer {
public:
    struct Step {
        enum class Kind { kReadRequest, kSend, kReadToEnd, kCloseNotify, kClose, kReset, kHold };
        Kind kind;
        std::string bytes;
    };
    // Reads until the request's empty line has arrived (or the client stops).
    static Step ReadRequest() { return {Step::Kind::kReadRequest, {}}; }
    static Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes)}; }
    // Reads until the client closes; records whether it sent close_notify.
    static Step ReadToEnd() { return {Step::Kind::kReadToEnd, {}}; }
    // Sends close_notify; the connection closes when the script ends.
    static Step CloseNotify() { return {Step::Kind::kCloseNotify, {}}; }
    // Closes the TCP connection without close_notify.
    static Step Close() { return {Step::Kind::kClose, {}}; }
    // Abortive close (RST).
    static Step Reset() { return {Step::Kind::kReset, {}}; }
    // Stays connected and silent until the client closes or the peer goes.
    static Step Hold() { return {Step::Kind::kHold, {}}; }

    using Options = TlsTestPeerOptions;

    // Listens on address:port (0: any free port); throws std::runtime_error
    // when it cannot.
    explicit TlsTestPeer(std::vector<Step> script, Options options = {},
                         const std::string& address = "127.0.0.1", uint16_t port = 0);
    // Ends any wait of the script and joins the thread.
    ~TlsTestPeer();
    TlsTestPeer(const TlsTestPeer&) = delete;
    TlsTestPeer& operator=(const TlsTestPeer&) = delete;

    uint16_t port() const { return endpoint_.port(); }
    std::string portText() const { return std::to_string(port()); }

    // Waits until the connection is over; false when it is not in time.
    bool WaitDone(std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool accepted() const;
    bool handshakeDone() const;
    // The negotiated cipher suite and protocol as the server saw them.
    std::string cipher() const;
    std::string protocol() const;
    // Plain text read from the client.
    std::string received() const;
    // A ReadToEnd step saw the client's close_notify before its close.
    bool closeNotifyReceived() const;

private:
    void Run();
    void Play(int fd, ssl_st* ssl);
    bool WaitReady(int fd, short events);  // false: stopped or safety time-out

    std::vector<Step> script_;
    ssl_ctx_st* ctx_ = nullptr;
    PeerEndpoint endpoint_;
    mutable std::mutex mutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
    bool accepted_ = false;
    bool handshakeDone_ = false;
    bool closeNotify_ = false;
    std::string cipher_;
    std::string protocol_;
    std::string received_;
    std::thread thread_;
};
