#include "support/netns_env.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

std::string ReadFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The query name of a DNS message, dotted; empty when malformed.
std::string QueryName(const std::string& msg, size_t& end) {
    std::string name;
    size_t i = 12;
    while (i < msg.size() && msg[i] != 0) {
        const size_t len = static_cast<unsigned char>(msg[i]);
        if (len > 63 || i + 1 + len > msg.size()) {
            return {};
        }
        name += (name.empty() ? "" : ".") + msg.substr(i + 1, len);
        i += 1 + len;
    }
    end = i + 5;  // the root label, type and class
    return end <= msg.size() ? name : std::string();
}

}  // namespace

bool InPrivateNetworkNamespace(std::string* why) {
    auto no = [why](const char* reason) {
        if (why) {
            *why = reason;
        }
        return false;
    };
    const char* flag = std::getenv("VEMO_NETNS");
    if (flag == nullptr || std::string(flag) != "1") {
        return no("not started through tests/support/netns-run");
    }
    std::istringstream resolv(ReadFile("/etc/resolv.conf"));
    bool nameServer = false;
    for (std::string line; std::getline(resolv, line);) {
        if (line.rfind("nameserver", 0) == 0) {
            if (line != "nameserver 127.0.0.1") {
                return no("resolv.conf names a server other than 127.0.0.1");
            }
            nameServer = true;
        }
    }
    if (!nameServer) {
        return no("resolv.conf is not the private one");
    }
    if (::access("/etc/hosts", W_OK) != 0) {
        return no("/etc/hosts is not the private, writable one");
    }
    return true;
}

void WriteHostsFile(const std::vector<std::string>& lines) {
    std::string why;
    if (!InPrivateNetworkNamespace(&why)) {
        throw std::logic_error("refusing to write /etc/hosts: " + why);
    }
    std::ofstream out("/etc/hosts", std::ios::trunc);
    out << "127.0.0.1\tlocalhost\n";
    for (const std::string& line : lines) {
        out << line << '\n';
    }
    if (!out.flush()) {
        throw std::runtime_error("cannot write /etc/hosts");
    }
}

ScriptedNameServer::ScriptedNameServer(std::map<std::string, Answer> answers) {
    std::string why;
    if (!InPrivateNetworkNamespace(&why)) {
        throw std::logic_error("a name server belongs in the private namespace: " + why);
    }
    peer_ = std::make_unique<ScriptedUdpPeer>(
        [answers = std::move(answers)](const std::string& query) -> std::optional<std::string> {
            size_t end = 0;
            const std::string name = QueryName(query, end);
            auto it = answers.find(name);
            if (name.empty() || it == answers.end()) {
                return std::nullopt;
            }
            int rcode = 0;
            switch (it->second) {
                case Answer::kNoSuchName:
                    rcode = 3;
                    break;
                case Answer::kNoData:
                    rcode = 0;
                    break;
                case Answer::kServerFail:
                    rcode = 2;
                    break;
                case Answer::kRefused:
                    rcode = 5;
                    break;
            }
            // The query's id and question, as a response without records.
            std::string reply = query.substr(0, end);
            reply[2] = static_cast<char>(0x84 | (query[2] & 0x01));  // QR, AA, RD as asked
            reply[3] = static_cast<char>(0x80 | rcode);              // RA
            for (size_t i = 6; i < 12; ++i) {
                reply[i] = 0;  // no answer, authority or additional records
            }
            return reply;
        },
        "127.0.0.1", 53);
}

std::vector<std::string> ScriptedNameServer::queries() const {
    std::vector<std::string> names;
    for (const std::string& q : peer_->received()) {
        size_t end = 0;
        names.push_back(QueryName(q, end));
    }
    return names;
}
