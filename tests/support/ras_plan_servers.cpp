/*
 * Puts a scripted peer on each fixed port of two addresses and hands the peers out by reference,
 * so that a test can change how one of them behaves. The answer factories return closures that a
 * peer calls for each request on a thread of its own, so they capture their values by copy. A peer
 * that has been closed is a null pointer, which the TCP accessors and the exchange count both
 * allow for.
 */
#include "support/ras_plan_servers.h"

#include <stdexcept>

#include "remote_access/ras_plans.h"

ScriptedPeer::Responder RasAnswering(const std::string& alias) {
    return RasAnsweringStatus(200, "OK", alias);
}

ScriptedPeer::Responder RasAnsweringWith(const PeerOptions& options) {
    return [options](const PeerExchange&) {
        // The closing step ends a TCP connection and is ignored by a UDP peer, so one script
        // serves both.
        return PeerScript{PeerSend(AnswerText(200, "OK", options)), PeerClose()};
    };
}

ScriptedPeer::Responder RasAnsweringStatus(int status, const std::string& reason,
                                           const std::string& alias) {
    return [status, reason, alias](const PeerExchange& exchange) {
        // The port comes from the exchange, so it differs per request: a client sending from port
        // 40000 is told "Port: 40000".
        return PeerScript{
            PeerSend(AnswerText(status, reason,
                                {{"Alias", alias}, {"Port", std::to_string(exchange.clientPort)}})),
            PeerClose()};
    };
}

ScriptedPeer::Responder RasSilent() {
    return [](const PeerExchange&) { return PeerScript{}; };
}

RasPlanServers::RasPlanServers(const std::string& server, const std::string& alias)
    : server_(server), alias_(alias) {
    auto make = [&](PeerProto proto, const std::string& address, int port) {
        auto peer = std::make_unique<ScriptedPeer>(proto, address, static_cast<uint16_t>(port));
        peer->SetResponder(RasAnswering(alias));
        return peer;
    };
    udp_[kRemoteAccessTestPort] = make(PeerProto::Udp, server, kRemoteAccessTestPort);
    for (int port : kRemoteAccessUdpPorts) {
        udp_[port] = make(PeerProto::Udp, server, port);
    }
    tcp_ = make(PeerProto::Tcp, server, kRemoteAccessTcpPort);
    aliasUdp_ = make(PeerProto::Udp, alias, kRemoteAccessTestPort);
    aliasTcp_ = make(PeerProto::Tcp, alias, kRemoteAccessTcpPort);
}

ScriptedPeer& RasPlanServers::udp(int port) {
    auto found = udp_.find(port);
    if (found == udp_.end()) {
        throw std::out_of_range("no test server on UDP " + std::to_string(port));
    }
    return *found->second;
}

namespace {

ScriptedPeer& Open(const std::unique_ptr<ScriptedPeer>& peer, const char* what) {
    if (!peer) {
        throw std::logic_error(std::string(what) + " was closed");
    }
    return *peer;
}

}  // namespace

ScriptedPeer& RasPlanServers::tcp() {
    return Open(tcp_, "TCP 443 of the server");
}

ScriptedPeer& RasPlanServers::aliasUdp() {
    return *aliasUdp_;
}

ScriptedPeer& RasPlanServers::aliasTcp() {
    return Open(aliasTcp_, "TCP 443 of the alias");
}

size_t RasPlanServers::totalExchanges() const {
    size_t total = aliasUdp_->exchanges().size();
    for (const auto* tcp : {&tcp_, &aliasTcp_}) {
        // A closed peer takes its records with it: three UDP requests and one on the server's TCP
        // port make 4, but 3 after CloseTcp.
        total += *tcp ? (*tcp)->exchanges().size() : 0;
    }
    for (const auto& [port, peer] : udp_) {
        total += peer->exchanges().size();
    }
    return total;
}
