// One-request HTTP peers on 127.0.0.1 for tests of the HTTP client and its
// users, played by the scripted TCP peer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/scripted_peer.h"

// Accepts one connection, reads one request (Request() hands it back),
// plays `script` (sends, pauses, Hold), then ends its sending side and
// closes.
class HttpPeer : public ScriptedTcpPeer {
public:
    // Listens on 127.0.0.1:`port` (0: any free port).
    explicit HttpPeer(std::vector<Step> script, uint16_t port = 0);
    // A peer that answers the request with `response` and closes.
    explicit HttpPeer(std::string response)
        : HttpPeer(std::vector<Step>{Send(std::move(response))}) {}
};

// A header block of status line, `fillBytes` of filler header lines and
// then `lastHeader` (a whole line with its CR LF), closed by the empty line.
std::string HttpLongHeaderBlock(const std::string& statusLine, size_t fillBytes,
                                const std::string& lastHeader);
