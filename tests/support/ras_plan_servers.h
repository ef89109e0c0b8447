// Scripted stand-ins for everything a remote-access test plan talks to: a
// test server on UDP 6654, on every port of the UDP list and on TCP 443,
// and its alias on UDP 6654 and TCP 443. They bind the plan's fixed ports,
// so they belong in a network namespace of the test's own (netns-run).
//
// By default every one of them answers 200 with the alias and, as "Port",
// the client's port as it saw it (what a real server reports), so a plan
// against them passes. Tests replace the responder of the one they break.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "support/ras_test_server.h"

// Answers 200 with the options "Alias: <alias>" and "Port: <client port>".
ScriptedPeer::Responder RasAnswering(const std::string& alias);
// Answers 200 with these options, whatever the request.
ScriptedPeer::Responder RasAnsweringWith(const PeerOptions& options);
// Answers with this status line's status and reason, and the usual options.
ScriptedPeer::Responder RasAnsweringStatus(int status, const std::string& reason,
                                           const std::string& alias);
// Says nothing (over TCP: closes once the request is in).
ScriptedPeer::Responder RasSilent();

class RasPlanServers {
public:
    // Throws std::runtime_error when a port cannot be bound.
    RasPlanServers(const std::string& server, const std::string& alias);
    RasPlanServers(const RasPlanServers&) = delete;
    RasPlanServers& operator=(const RasPlanServers&) = delete;

    const std::string& server() const { return server_; }
    const std::string& alias() const { return alias_; }

    ScriptedPeer& udp(int port);  // the server on UDP `port` (6654 or a list port)
    ScriptedPeer& tcp();          // the server on TCP 443
    ScriptedPeer& aliasUdp();     // the alias on UDP 6654
    ScriptedPeer& aliasTcp();     // the alias on TCP 443

    // Stops listening on TCP 443 of the server or of the alias: connecting
    // there is refused from now on. Their accessors must not be used after.
    void CloseTcp() { tcp_.reset(); }
    void CloseAliasTcp() { aliasTcp_.reset(); }

    // Requests that reached any of them.
    size_t totalExchanges() const;

private:
    std::string server_;
    std::string alias_;
    std::map<int, std::unique_ptr<ScriptedPeer>> udp_;
    std::unique_ptr<ScriptedPeer> tcp_;
    std::unique_ptr<ScriptedPeer> aliasUdp_;
    std::unique_ptr<ScriptedPeer> aliasTcp_;
};
