/*
 * Decides whether this process runs in the private network namespace and guards everything else
 * with that answer: writing the /etc files, saving and restoring the namespace, and starting the
 * name server each throw std::logic_error outside it. The restorer reads the state in its
 * constructor, through the ip tool and plain file reads, and puts it back in its destructor. The
 * name server parses each query with the same function that later lists the names asked for.
 */
#include "support/netns_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace {

// The query name of a DNS message, dotted; empty when malformed.
std::string QueryName(const std::string& msg, size_t& end) {
    std::string name;
    // The question follows the 12-byte DNS header.
    size_t i = 12;
    while (i < msg.size() && msg[i] != 0) {
        const size_t len = static_cast<unsigned char>(msg[i]);
        // A label holds at most 63 bytes, so a compression pointer (0xC0 and up) is refused here,
        // as is a label running past the message.
        if (len > 63 || i + 1 + len > msg.size()) {
            return {};
        }
        name += (name.empty() ? "" : ".") + msg.substr(i + 1, len);
        i += 1 + len;
    }
    // For "a.bc" the labels take bytes 12 to 16, the root label is at 17 and end becomes 22. A
    // message cut off before that gives an empty name, so callers must check the name before they
    // use end.
    end = i + 5;  // the root label, type and class
    return end <= msg.size() ? name : std::string();
}

// The link text of a namespace file ("net:[4026531840]"); empty when it
// cannot be read.
std::string NetworkNamespace(const char* path) {
    char link[64];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(path, link, sizeof link);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool InPrivateNetworkNamespace(std::string* why) {
    auto no = [why](const char* reason) {
        if (why) {
            *why = reason;
        }
        return false;
    };
    // Decided by the namespace itself, never by a flag a parent may pass on:
    // netns-run names the namespace it left, and this one must be another.
    const char* outer = std::getenv("VEMO_NETNS_OUTER");
    if (outer == nullptr || *outer == '\0') {
        return no("not started through tests/support/netns-run");
    }
    const std::string own = NetworkNamespace("/proc/self/ns/net");
    if (own.empty() || own == outer) {
        return no("in the network namespace netns-run was started from");
    }
    const std::string init = NetworkNamespace("/proc/1/ns/net");
    // A link of process 1 that cannot be read skips this check instead of failing it; the
    // comparison with the outer namespace has already been made.
    if (!init.empty() && own == init) {
        return no("in the network namespace of process 1");
    }
    std::istringstream resolv(ReadFileBytes("/etc/resolv.conf"));
    bool nameServer = false;
    for (std::string line; std::getline(resolv, line);) {
        if (line.rfind("nameserver", 0) == 0) {
            // The whole line must match, so even a trailing space is refused. At least one such
            // line is needed.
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

void WritePrivateEtcFile(const std::string& name, const std::string& text) {
    std::string why;
    if (!InPrivateNetworkNamespace(&why)) {
        throw std::logic_error("refusing to write /etc/" + name + ": " + why);
    }
    // Truncating replaces the whole file: lines from an earlier WriteHostsFile() are gone after
    // the next one.
    std::ofstream out("/etc/" + name, std::ios::trunc);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write /etc/" + name);
    }
}

void WriteHostsFile(const std::vector<std::string>& lines) {
    std::string text = "127.0.0.1\tlocalhost\n";
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    WritePrivateEtcFile("hosts", text);
}

namespace {

constexpr const char* kPrivateFiles[] = {"hosts", "resolv.conf", "nsswitch.conf"};

std::string Output(const std::string& command) {
    std::string out;
    // A command that cannot be started gives the same empty string as one that prints nothing.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
}

// The destinations of the main table's IPv4 routes through lo.
std::vector<std::string> LoopbackRoutes() {
    std::vector<std::string> routes;
    std::istringstream lines(Output("ip -4 route show dev lo"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        // Only the first word of each line is kept, so two routes to the same destination count as
        // the same route when restoring.
        if (std::string destination; words >> destination) {
            routes.push_back(destination);
        }
    }
    return routes;
}

constexpr char kSynRetries[] = "/proc/sys/net/ipv4/tcp_syn_retries";

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

}  // namespace

NamespaceRestorer::NamespaceRestorer() {
    std::string why;
    if (!InPrivateNetworkNamespace(&why)) {
        throw std::logic_error("nothing of this namespace is ours to restore: " + why);
    }
    std::istringstream lines(Output("ip -o -4 addr show dev lo"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (word == "inet" && words >> word) {
                loopback_.push_back(word);
            }
        }
    }
    routes_ = LoopbackRoutes();
    synRetries_ = ReadFileBytes(kSynRetries);
    for (const char* name : kPrivateFiles) {
        files_[name] = ReadFileBytes("/etc/" + std::string(name));
    }
}

NamespaceRestorer::~NamespaceRestorer() {
    // An exception leaving a destructor would end the process, so a failure becomes a test failure
    // instead. The first one skips the remaining steps.
    try {
        Run("ip addr flush dev lo");
        for (const std::string& address : loopback_) {
            Run("ip addr add " + address + " dev lo");
        }
        // The routes are listed after the addresses are back, and only destinations absent at
        // construction are removed.
        for (const std::string& route : LoopbackRoutes()) {
            if (std::find(routes_.begin(), routes_.end(), route) == routes_.end()) {
                Run("ip route del " + route + " dev lo");
            }
        }
        if (!synRetries_.empty()) {
            // The temporary stream is destroyed at the end of the statement, which writes the
            // value out.
            std::ofstream(kSynRetries) << synRetries_;
        }
        for (const auto& [name, text] : files_) {
            WritePrivateEtcFile(name, text);
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the namespace could not be restored: " << e.what();
    }
}

ScriptedNameServer::ScriptedNameServer(std::map<std::string, Answer> answers) {
    std::string why;
    if (!InPrivateNetworkNamespace(&why)) {
        throw std::logic_error("a name server belongs in the private namespace: " + why);
    }
    peer_ = std::make_unique<ScriptedPeer>(PeerProto::Udp, "127.0.0.1", 53);
    peer_->SetResponder([answers = std::move(answers)](const PeerExchange& exchange) {
        const std::string& query = exchange.request;
        size_t end = 0;
        const std::string name = QueryName(query, end);
        auto it = answers.find(name);
        // An empty script sends nothing, so malformed queries and unknown names go unanswered. The
        // lookup compares names exactly, including upper and lower case.
        if (name.empty() || it == answers.end()) {
            return PeerScript{};
        }
        const int rcode = static_cast<int>(it->second);
        // The query's id and question, as a response without records.
        std::string reply = query.substr(0, end);
        // A query with RD set for a kNoSuchName entry gets 0x85 here and 0x83 in the next byte.
        reply[2] = static_cast<char>(0x84 | (query[2] & 0x01));  // QR, AA, RD as asked
        reply[3] = static_cast<char>(0x80 | rcode);              // RA
        // Cutting the reply after the question also drops any additional record of the query, so
        // its count must become zero as well. The question count in bytes 4 and 5 stays.
        for (size_t i = 6; i < 12; ++i) {
            reply[i] = 0;  // no answer, authority or additional records
        }
        return PeerScript{PeerSend(reply)};
    });
}

std::vector<std::string> ScriptedNameServer::queries() const {
    std::vector<std::string> names;
    for (const PeerExchange& q : peer_->exchanges()) {
        size_t end = 0;
        // A malformed query is listed as an empty name, so the list keeps one entry for each
        // exchange.
        names.push_back(QueryName(q.request, end));
    }
    return names;
}
