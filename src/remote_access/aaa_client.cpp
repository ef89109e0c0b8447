#include "remote_access/aaa_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/winsock.h"
#include "remote_access/ras_error.h"
#include "remote_access/ras_socket.h"

char AaaLocalAddress[AAA_LOCAL_ADDRESS_SIZE];

namespace {

const char MODULE[] = "aaa_client";

int AppendText(String* string, const char* text) {
    return StringUpdate(string, text, static_cast<uint32_t>(std::strlen(text)));
}

// The thread's recorded message, cut to fit `size` bytes with the NUL.
void CopyLastMessage(char* out, size_t size) {
    const char* message = RasGetLastError()->message;
    size_t length = strnlen(message, size - 1);
    std::memcpy(out, message, length);
    out[length] = '\0';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Records a failed resolution in the socket error numbering: getaddrinfo
// reports through its result, not errno.
void SetResolveError(int result) {
    WSASetLastError(WsaErrorFromGai(result, errno));
}

// The address part of a local socket address in dotted decimal (an IPv4
// address mapped into IPv6 is shown as IPv4).
void StoreLocalAddress(const sockaddr_storage& local) {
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
    std::snprintf(AaaLocalAddress, sizeof AaaLocalAddress, "%s", text);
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

// Binds the socket to localPort on any local IPv4 address. 1, or 0 after a
// recorded failure.
int BindLocalPort(int socket, int socketType, int localPort) {
    char service[16];
    std::snprintf(service, sizeof service, "%d", localPort);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = socketType;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* local = nullptr;
    int result = getaddrinfo(nullptr, service, &hints, &local);
    if (result != 0) {
        SetResolveError(result);
        RasSetLastError("AaaClientConnect", MODULE, __LINE__, RasSocketErrorCode(),
                        "getaddrinfo failed");
        return 0;
    }
    int on = 1;
    (void)setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(socket, local->ai_addr, local->ai_addrlen) != 0) {
        WsaSetErrorFromErrno();
        RasSetLastError("AaaClientConnect", MODULE, __LINE__, RasSocketErrorCode(), "bind failed");
        freeaddrinfo(local);
        return 0;
    }
    freeaddrinfo(local);
    return 1;
}

// Drops every datagram already waiting on a socket that has just been
// connected. Connecting filters what arrives from then on, not what came
// before: a socket bound to a known local port (the exchanges through the
// alias reuse one) may already hold a datagram from anyone, which would
// otherwise be read as the server's answer. Before the request goes out,
// nothing waiting there can be the answer to it.
void DiscardWaitingDatagrams(int socket) {
    const int saved = errno;  // a later record must not carry this errno
    char byte;
    while (recvfrom(socket, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC, nullptr, nullptr) >= 0) {
    }
    errno = saved;
}

}  // namespace

int _AaaParseDecimal(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value <= INT_MAX) {  // past the limit only the sign matters
            value = value * 10 + (*text - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int AaaRequestNew(AaaRequest* request) {
    request->text = StringNew();
    if (request->text == nullptr) {
        return 0;
    }
    char line[AAA_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s %s %s\r\n", "TEST", "tester", "2");
    return AppendText(request->text, line);
}

int AaaRequestAddOption(AaaRequest* request, const char* name, const char* value) {
    char line[AAA_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s:%s\r\n", name, value);
    return AppendText(request->text, line);
}

void AaaRequestFree(AaaRequest* request) {
    StringFree(request->text);
    request->text = nullptr;
}

int AaaResponseNew(AaaResponse* response) {
    response->status = 0;
    response->reason = nullptr;
    response->headers = nullptr;
    response->body = nullptr;
    if ((response->reason = StringNew()) == nullptr ||
        (response->headers = StringNew()) == nullptr || (response->body = StringNew()) == nullptr) {
        AaaResponseFree(response);
        return 0;
    }
    return 1;
}

void AaaResponseFree(AaaResponse* response) {
    StringFree(response->reason);
    StringFree(response->headers);
    StringFree(response->body);
    response->reason = nullptr;
    response->headers = nullptr;
    response->body = nullptr;
}

int AaaClientConnect(AaaConnection* connection, int udp, const char* host, int port,
                     int localPort) {
    connection->socket = RAS_INVALID_SOCKET;
    connection->localPort = 0;

    const int socketType = udp == 1 ? SOCK_DGRAM : SOCK_STREAM;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    addrinfo* peer = nullptr;
    int result = getaddrinfo(host, service, &hints, &peer);
    if (result != 0) {
        SetResolveError(result);
        RasSetLastError("AaaClientConnect", MODULE, __LINE__, RasSocketErrorCode(),
                        "getaddrinfo failed");
        return 0;
    }

    int ok = 0;
    int s = socket(peer->ai_family, peer->ai_socktype, peer->ai_protocol);
    if (s < 0) {
        WsaSetErrorFromErrno();
        RasSetLastError("AaaClientConnect", MODULE, __LINE__, RasSocketErrorCode(),
                        "socket failed");
        freeaddrinfo(peer);
        return 0;
    }
    // Only the first address is tried: each exchange tests one server address.
    do {
        if (localPort != 0) {
            if (!BindLocalPort(s, socketType, localPort)) {
                break;
            }
            connection->localPort = localPort;
        }
        if (connect(s, peer->ai_addr, peer->ai_addrlen) != 0) {
            WsaSetErrorFromErrno();
            RasSetLastError("AaaClientConnect", MODULE, __LINE__, RasSocketErrorCode(),
                            "connect failed");
            break;
        }
        if (socketType == SOCK_DGRAM) {
            DiscardWaitingDatagrams(s);
        }
        if (localPort == 0) {
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
                WsaSetErrorFromErrno();
                RasSetLastError("AaaClientConnect", MODULE, __LINE__, RasSocketErrorCode(),
                                "getsockname failed");
                break;
            }
            connection->localPort = PortOf(local);
            StoreLocalAddress(local);
        }
        ok = 1;
    } while (false);

    freeaddrinfo(peer);
    if (!ok) {
        close(s);
        connection->localPort = 0;
        return 0;
    }
    connection->socket = s;
    return 1;
}

void AaaClientClose(AaaConnection* connection) {
    if (connection->socket != RAS_INVALID_SOCKET) {
        close(connection->socket);
        connection->socket = RAS_INVALID_SOCKET;
    }
}

int AaaClientSend(AaaConnection* connection, AaaRequest* request,
                  std::chrono::milliseconds timeout) {
    SockStreamWriter* writer = SockStreamWriterNew(connection->socket, timeout);
    if (writer == nullptr) {
        return 0;
    }
    const char* text = request->text->data != nullptr ? request->text->data : "";
    int sent = SockStreamWriterWrite(writer, text);
    SockStreamWriterFree(writer);
    if (sent == 0) {
        RasSetLastError("AaaClientSend", MODULE, __LINE__, RAS_ERR_TIMEOUT,
                        "SockStreamWriterWrite timeout");
        return 0;
    }
    if (sent < 0) {
        RasSetLastError("AaaClientSend", MODULE, __LINE__, RasSocketErrorCode(),
                        "SockStreamWriterWrite failed");
        return 0;
    }
    return 1;
}

int AaaClientRecv(AaaConnection* connection, AaaResponse* response,
                  std::chrono::milliseconds timeout) {
    SockStreamReader* reader = SockStreamReaderNew(connection->socket, timeout);
    if (reader == nullptr) {
        return 0;
    }
    // The time-out bounds the whole answer, not only each wait for more of
    // it: a peer that keeps sending option lines without the empty line, a
    // few bytes at a time, would otherwise hold the exchange for as long as
    // it likes. When the time is up, the lines so far are the answer.
    SockStreamReaderSetDeadline(reader, timeout);
    int ok = 0;
    bool statusParsed = false;
    char lower[AAA_LINE_SIZE];  // the reader's own failure, carried into ours
    for (;;) {
        char line[AAA_LINE_SIZE];
        std::memset(line, 0, sizeof line);
        int count = SockStreamReaderReadLine(reader, line);
        if (count > 0 && !statusParsed) {
            if (!_AaaClientParseHeader(line, response)) {
                break;
            }
            statusParsed = true;
        } else if (count > 0) {
            if (response->headers->length + static_cast<unsigned>(count) > AAA_HEADERS_MAX) {
                RasSetLastError("AaaClientRecv", MODULE, __LINE__, RAS_ERR_PROTOCOL,
                                "response too long");
                break;
            }
            if (!StringUpdate(response->headers, line, static_cast<uint32_t>(count))) {
                break;
            }
            if (line[0] == '\r' && line[1] == '\n') {
                ok = 1;
                break;
            }
        } else if (count == 0) {
            // Closed or silent: what arrived after the status line is the answer.
            if (statusParsed) {
                ok = 1;
                break;
            }
            CopyLastMessage(lower, sizeof lower);
            RasSetLastError("AaaClientRecv", MODULE, __LINE__, RAS_ERR_NETWORK,
                            "SockStreamReaderRead timeout: %s", lower);
            break;
        } else {
            CopyLastMessage(lower, sizeof lower);
            RasSetLastError("AaaClientRecv", MODULE, __LINE__, RAS_ERR_NETWORK,
                            "SockStreamReaderRead failed: %s", lower);
            break;
        }
    }
    SockStreamReaderFree(reader);
    return ok;
}

int _AaaClientParseHeader(char* line, AaaResponse* response) {
    char* space = std::strchr(line, ' ');
    if (space == nullptr) {
        RasSetLastError("_AaaClientParseHeader", MODULE, __LINE__, RAS_ERR_PROTOCOL, "%s", line);
        return 0;
    }
    *space = '\0';
    response->status = _AaaParseDecimal(line);
    const char* reason = space + 1;
    const char* end = std::strstr(reason, "\r\n");
    if (end == nullptr) {
        RasSetLastError("_AaaClientParseHeader", MODULE, __LINE__, RAS_ERR_PROTOCOL, "%s", line);
        return 0;
    }
    return StringUpdate(response->reason, reason, static_cast<uint32_t>(end - reason));
}

int AaaResponseGetOption(const AaaResponse* response, const char* name, char* value) {
    String* copy = StringNew();
    if (copy == nullptr) {
        return 0;
    }
    int ok = 0;
    do {
        if (!StringUpdate(copy, response->headers->data, response->headers->length)) {
            break;
        }
        char* text = copy->data;
        char* textEnd = text + copy->length;
        const size_t nameLength = std::strlen(name);
        // The first occurrence anywhere decides, also inside another line.
        char* found = static_cast<char*>(memmem(text, copy->length, name, nameLength));
        if (found == nullptr || found[nameLength] != ':') {
            RasSetLastError("AaaResponseGetOption", MODULE, __LINE__, RAS_ERR_PROTOCOL,
                            "%s is not found", name);
            break;
        }
        char* start = found + nameLength + 1;
        char* end = static_cast<char*>(memmem(start, textEnd - start, "\r\n", 2));
        if (end == nullptr) {
            end = textEnd;
        }
        while (start < end && IsBlank(*start)) {
            ++start;
        }
        if (start == end) {
            RasSetLastError("AaaResponseGetOption", MODULE, __LINE__, RAS_ERR_PROTOCOL,
                            "empty line");
            break;
        }
        while (end > start && IsBlank(end[-1])) {
            --end;
        }
        size_t length = static_cast<size_t>(end - start);
        if (length > AAA_OPTION_VALUE_SIZE - 1) {
            length = AAA_OPTION_VALUE_SIZE - 1;
        }
        std::memcpy(value, start, length);
        value[length] = '\0';
        ok = 1;
    } while (false);
    StringFree(copy);
    return ok;
}
