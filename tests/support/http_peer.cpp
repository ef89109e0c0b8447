/*
 * Wraps a test's answer steps into a whole HTTP exchange, with the request read first and the
 * sending side shut last, and builds long header blocks.
 */
#include "support/http_peer.h"

namespace {

std::vector<ScriptedTcpPeer::Step> HttpScript(std::vector<ScriptedTcpPeer::Step> answer) {
    std::vector<ScriptedTcpPeer::Step> script{ScriptedTcpPeer::ReadHttpRequest()};
    script.insert(script.end(), answer.begin(), answer.end());
    script.push_back(ScriptedTcpPeer::ShutdownSend());
    return script;
}

}  // namespace

HttpPeer::HttpPeer(std::vector<Step> script, uint16_t port)
    : ScriptedTcpPeer(HttpScript(std::move(script)), "127.0.0.1", port) {}

std::string HttpLongHeaderBlock(const std::string& statusLine, size_t fillBytes,
                                const std::string& lastHeader) {
    std::string block = statusLine;
    // Adds whole lines until the fill is reached, so it may overshoot: 100 asked for gives two
    // lines of 52 bytes, 104 in all.
    for (int i = 0; block.size() < statusLine.size() + fillBytes; ++i) {
        block += "X-Fill-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
    }
    return block + lastHeader + "\r\n";
}
