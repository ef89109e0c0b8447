#include "remote_access/aaa_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/failure_text.h"
#include "platform/socket_error.h"
#include "remote_access/failure_trail.h"
#include "remote_access/ras_socket.h"

namespace {

const char MODULE[] = "aaa_client";

// The longest part of a lower layer's message quoted in ours.
constexpr size_t QUOTED_MESSAGE_MAX = 1023;

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A lower failure's message, as a failure of ours quotes it (none: empty).
std::string Quoted(const Status& failure) {
    return failure ? FailureMessage(*failure).substr(0, QUOTED_MESSAGE_MAX) : std::string();
}

// A failed socket or name call of `operation` with the errno value it left
// (taken right after the call) and its socket error number: the errno's,
// unless the call gave one of its own.
Failure CallFailure(FailureSite site, int systemError, const char* what, int socketError = 0,
                    const char* operation = "AaaClientConnect") {
    const int number = socketError != 0 ? socketError : SocketErrorFromErrno(systemError);
    return SocketFailure(FailureReader::kRemoteAccess, number, operation, site, what, systemError);
}

// Resolves host:port for one socket type into `list`; a failure is made at
// `site`. getaddrinfo reports through its result: only EAI_SYSTEM has a
// system error behind it.
Status Resolve(AddressList& list, const char* host, int port, int family, int socketType, int flags,
               FailureSite site) {
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host, service.c_str(), &hints, &found);
    const int systemError = result == EAI_SYSTEM ? errno : 0;
    if (result != 0) {
        return CallFailure(site, systemError, "getaddrinfo failed",
                           SocketErrorFromGai(result, systemError));
    }
    list.reset(found);
    return {};
}

// The address part of a local socket address in dotted decimal (an IPv4
// address mapped into IPv6 is shown as IPv4).
std::string AddressText(const sockaddr_storage& local) {
    char text[INET6_ADDRSTRLEN] = "";
    if (local.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&local);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
    } else if (local.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&local);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

int PortOf(const sockaddr_storage& local) {
    if (local.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    }
    if (local.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    }
    return 0;
}

// Binds the socket to localPort on any local IPv4 address.
Status BindLocalPort(int socket, int socketType, int localPort) {
    AddressList local(nullptr, freeaddrinfo);
    if (Status failed = Resolve(local, nullptr, localPort, AF_INET, socketType, AI_PASSIVE,
                                FailureSite::Here(MODULE))) {
        return failed;
    }
    int on = 1;
    (void)setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(socket, local->ai_addr, local->ai_addrlen) != 0) {
        return CallFailure(FailureSite::Here(MODULE), errno, "bind failed");
    }
    return {};
}

// Drops every datagram already waiting on a socket that has just been
// connected. Connecting filters what arrives from then on, not what came
// before: a socket bound to a known local port (the exchanges through the
// alias reuse one) may already hold a datagram from anyone, which would
// otherwise be read as the server's answer. Before the request goes out,
// nothing waiting there can be the answer to it.
void DiscardWaitingDatagrams(int socket) {
    char byte;
    while (recvfrom(socket, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC, nullptr, nullptr) >= 0) {
    }
}

}  // namespace

void AaaConnection::Close() {
    if (socket_ >= 0) {
        close(socket_);
        socket_ = -1;
    }
}

int AaaParseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        if (value <= INT_MAX) {  // past the limit only the sign matters
            value = value * 10 + (c - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string AaaRequestLine() {
    return "TEST tester 2\r\n";
}

std::string AaaOptionLine(std::string_view name, std::string_view value) {
    std::string line = std::string(name) + ":" + std::string(value) + "\r\n";
    if (line.size() > AAA_LINE_MAX) {
        line.resize(AAA_LINE_MAX);
    }
    return line;
}

Status AaaClientConnect(AaaConnection& connection, bool udp, const char* host, int port,
                        int localPort) {
    connection.Close();
    connection.localPort_ = 0;
    const int socketType = udp ? SOCK_DGRAM : SOCK_STREAM;
    AddressList peer(nullptr, freeaddrinfo);
    if (Status failed =
            Resolve(peer, host, port, AF_UNSPEC, socketType, 0, FailureSite::Here(MODULE))) {
        return failed;
    }
    connection.socket_ = socket(peer->ai_family, peer->ai_socktype, peer->ai_protocol);
    if (!connection.open()) {
        return CallFailure(FailureSite::Here(MODULE), errno, "socket failed");
    }
    auto fail = [&connection](Failure failure) -> Status {
        connection.Close();
        connection.localPort_ = 0;
        return failure;
    };
    if (localPort != 0) {
        if (Status failed = BindLocalPort(connection.socket_, socketType, localPort)) {
            return fail(std::move(*failed));
        }
        connection.localPort_ = localPort;
    }
    // Only the first address is tried: each exchange tests one server address.
    if (connect(connection.socket_, peer->ai_addr, peer->ai_addrlen) != 0) {
        return fail(CallFailure(FailureSite::Here(MODULE), errno, "connect failed"));
    }
    if (udp) {
        DiscardWaitingDatagrams(connection.socket_);
    }
    if (localPort == 0) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (getsockname(connection.socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            return fail(CallFailure(FailureSite::Here(MODULE), errno, "getsockname failed"));
        }
        connection.localPort_ = PortOf(local);
        connection.localAddress_ = AddressText(local);
    }
    return {};
}

Status AaaClientSend(int socket, std::string_view request, Milliseconds timeout) {
    // The whole write, not only its wait, ends with the time-out.
    const Result<int> sent = SockStreamWrite(socket, request, timeout, Deadline::In(timeout));
    if (!sent) {
        return CallFailure(FailureSite::Here(MODULE), sent.failure().systemError,
                           "SockStreamWriterWrite failed", 0, "AaaClientSend");
    }
    // Not writable in time: a time-out of the program's own.
    if (sent.value() == 0) {
        return MakeFailure(FailureSite::Here(MODULE), FailureKind::kTimeout, "AaaClientSend",
                           "SockStreamWriterWrite timeout");
    }
    return {};
}

Status AaaClientRecv(int socket, AaaResponse& response, Milliseconds timeout, const Status& last) {
    SockStreamReader reader(socket, timeout);
    // The time-out bounds the whole answer, not only each wait for more of
    // it: a peer that keeps sending option lines without the empty line, a
    // few bytes at a time, would otherwise hold the exchange for as long as
    // it likes. When the time is up, the lines so far are the answer.
    reader.SetDeadline(Deadline::In(timeout));
    bool statusParsed = false;
    std::string line;
    for (;;) {
        const Result<int> read = reader.ReadLine(line);
        if (!read) {
            // The reader's own failure (a failed receive or wait), carried
            // into ours with its system error; its message, with the
            // system's text, is quoted.
            const Status lower = read.status();
            return MakeFailure(FailureSite::Here(MODULE), FailureKind::kNetwork, "AaaClientRecv",
                               "SockStreamReaderRead failed: " + Quoted(lower), lower->systemError);
        }
        if (read.value() == 0) {
            // Closed or silent: what arrived after the status line is the
            // answer. Before it, the time-out quotes the failure before it,
            // as the reader has none for it, and carries its system error
            // once on the trail.
            if (statusParsed) {
                return {};
            }
            return MakeFailure(FailureSite::Here(MODULE), FailureKind::kNetwork, "AaaClientRecv",
                               "SockStreamReaderRead timeout: " + Quoted(last));
        }
        // The first line is the status line.
        if (!statusParsed) {
            if (Status failed = AaaParseStatusLine(line, response)) {
                return failed;
            }
            statusParsed = true;
            continue;
        }
        if (response.headers.size() + line.size() > AAA_HEADERS_MAX) {
            return MakeFailure(FailureSite::Here(MODULE), FailureKind::kProtocol, "AaaClientRecv",
                               "response too long");
        }
        response.headers += line;
        if (line.starts_with("\r\n")) {
            return {};
        }
    }
}

Status AaaParseStatusLine(std::string_view line, AaaResponse& response) {
    line = line.substr(0, line.find('\0'));
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return MakeFailure(FailureSite::Here(MODULE), FailureKind::kProtocol,
                           "_AaaClientParseHeader", std::string(line));
    }
    const std::string token(line.substr(0, space));
    response.status = AaaParseDecimal(token);
    const size_t end = line.find("\r\n", space + 1);
    if (end == std::string_view::npos) {
        return MakeFailure(FailureSite::Here(MODULE), FailureKind::kProtocol,
                           "_AaaClientParseHeader", token);
    }
    response.reason = line.substr(space + 1, end - space - 1);
    return {};
}

Status AaaResponseGetOption(const AaaResponse& response, std::string_view name,
                            std::string& value) {
    const std::string_view text = response.headers;
    // The first occurrence anywhere decides, also inside another line.
    const size_t found = text.find(name);
    if (found == std::string_view::npos || found + name.size() >= text.size() ||
        text[found + name.size()] != ':') {
        return MakeFailure(FailureSite::Here(MODULE), FailureKind::kProtocol,
                           "AaaResponseGetOption", std::string(name) + " is not found");
    }
    // The value: after the colon up to the line's end, blanks trimmed.
    size_t start = found + name.size() + 1;
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    while (start < end && IsBlank(text[start])) {
        ++start;
    }
    if (start == end) {
        return MakeFailure(FailureSite::Here(MODULE), FailureKind::kProtocol,
                           "AaaResponseGetOption", "empty line");
    }
    while (end > start && IsBlank(text[end - 1])) {
        --end;
    }
    value = text.substr(start, std::min(end - start, AAA_OPTION_VALUE_MAX));
    return {};
}
