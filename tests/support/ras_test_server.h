// A scripted UDP or TCP peer on a local address: it takes each request (a
// datagram, or a connection and the bytes up to the empty line) and plays a
// script of sends, pauses and closes back to the client. Built on the
// PeerEndpoint of scripted_peer.h; it is also the one UDP responder of the
// tests (the name server of netns_env.h is one).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scripted_peer.h"

enum class PeerProto { Udp, Tcp };

struct PeerStep {
    enum Kind {
        Send,           // the bytes, as one datagram or one stream write
        SendFromOther,  // UDP: the bytes from another socket of the peer's address
        Pause,          // wait `ms`
        Close,          // TCP: close the connection (FIN); the script ends
        Reset,          // TCP: close with RST; the script ends
        WaitClose,      // TCP: keep silent, reading nothing, until the client closes
        Flood,          // the bytes `count` times, `ms` apart, until a send fails
    };
    Kind kind;
    std::string bytes;
    int ms = 0;
    int count = 0;
};
using PeerScript = std::vector<PeerStep>;

PeerStep PeerSend(std::string bytes);
PeerStep PeerSendFromOther(std::string bytes);
PeerStep PeerPause(int ms);
PeerStep PeerClose();
PeerStep PeerReset();
PeerStep PeerWaitClose();
PeerStep PeerFlood(std::string bytes, int count, int ms = 0);

// One request as the peer saw it.
struct PeerExchange {
    int index;            // 0 for the first request
    std::string request;  // the datagram, or the stream bytes up to the empty line
    std::string clientAddress;
    uint16_t clientPort;
};

using PeerOptions = std::vector<std::pair<std::string, std::string>>;

// "<status> <reason>" CR LF, "name: value" CR LF per option, and the empty
// line when `endLine` is set.
std::string AnswerText(int status, const std::string& reason, const PeerOptions& options,
                       bool endLine = true);

class ScriptedPeer {
public:
    using Responder = std::function<PeerScript(const PeerExchange&)>;

    // Binds address:port (port 0: any free one). Throws std::runtime_error
    // when it cannot.
    ScriptedPeer(PeerProto proto, const std::string& address = "127.0.0.1", uint16_t port = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return endpoint_.port(); }
    const std::string& address() const { return endpoint_.address(); }

    // The script of the next request that has no script queued yet.
    void Queue(PeerScript script);
    // The script of every request beyond the queued ones (initially empty:
    // silence, then for TCP a close).
    void SetDefault(PeerScript script);
    // Chooses each request's script itself; replaces queue and default.
    void SetResponder(Responder responder);

    std::vector<PeerExchange> exchanges() const;

private:
    void ServeUdp();
    void ServeTcp();
    void ServeConnection(int fd, PeerExchange exchange);
    PeerScript ScriptFor(const PeerExchange& exchange);
    void Record(const PeerExchange& exchange);

    PeerProto proto_;
    PeerEndpoint endpoint_;
    mutable std::mutex mutex_;
    std::vector<PeerScript> queue_;
    PeerScript default_;
    Responder responder_;
    std::vector<PeerExchange> exchanges_;
    int nextIndex_ = 0;
    std::thread thread_;
    std::vector<std::thread> connections_;  // TCP: one per accepted client
};
