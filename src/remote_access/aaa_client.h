// Client side of the remote-access test exchange: the request, the
// connection over UDP or TCP, and the answer with its options.
//
// Request: "TEST tester 2" CR LF, option lines "name:value" CR LF, an empty
// line. Answer: a status line "<status> <reason>" CR LF, option lines, an
// empty line. The same texts go over UDP (one datagram each way, answers
// read datagram by datagram) and TCP (byte streams).
#pragma once

#include <string>
#include <string_view>

#include "platform/deadline.h"
#include "remote_access/failure_trail.h"

constexpr size_t AAA_LINE_MAX = 1023;         // every request line is cut to this
constexpr size_t AAA_OPTION_VALUE_MAX = 127;  // option values are cut to this
// An answer whose option lines exceed this is refused: without the
// empty line a peer could otherwise make the client read forever.
constexpr size_t AAA_HEADERS_MAX = 64 * 1024;

// A socket opened by AaaClientConnect, closed with the connection.
class AaaConnection {
public:
    AaaConnection() = default;
    ~AaaConnection() { Close(); }
    AaaConnection(const AaaConnection&) = delete;
    AaaConnection& operator=(const AaaConnection&) = delete;

    bool open() const { return socket_ >= 0; }
    int socket() const { return socket_; }
    int localPort() const { return localPort_; }  // host byte order; 0 until known
    // The local IPv4 address (dotted) of a connection opened without a
    // fixed local port; empty otherwise.
    const std::string& localAddress() const { return localAddress_; }
    // Closes the socket if one is open; a second call does nothing.
    void Close();

private:
    friend Status AaaClientConnect(AaaConnection& connection, bool udp, const char* host, int port,
                                   int localPort);
    int socket_ = -1;
    int localPort_ = 0;
    std::string localAddress_;
};

struct AaaResponse {
    int status = 0;       // the first token of the status line as a number
    std::string reason;   // the status line after the first space, without CR LF
    std::string headers;  // every following line up to the empty one, CR LF kept
};

// The request line, "TEST tester 2" CR LF.
std::string AaaRequestLine();
// The option line "name:value" CR LF, cut to AAA_LINE_MAX bytes.
std::string AaaOptionLine(std::string_view name, std::string_view value);

// Opens a socket (UDP or TCP) and connects it to host:port, from localPort
// when it is not 0. After a failure no socket is left open.
Status AaaClientConnect(AaaConnection& connection, bool udp, const char* host, int port,
                        int localPort);

// Sends the request on `socket`, waiting at most `timeout` in all. Passes
// also for a short send.
Status AaaClientSend(int socket, std::string_view request, Milliseconds timeout);
// Reads the status line and the option lines from `socket`. A time-out
// before the status line quotes the message of `last`, the failure before
// it (an empty one when there was none).
Status AaaClientRecv(int socket, AaaResponse& response, Milliseconds timeout, const Status& last);
// Parses the status line into the response. The line is text: a NUL byte
// ends it.
Status AaaParseStatusLine(std::string_view line, AaaResponse& response);

// Sets `value` to the value of the first occurrence of `name` in the
// options, spaces and tabs around it removed, cut to AAA_OPTION_VALUE_MAX
// bytes.
Status AaaResponseGetOption(const AaaResponse& response, std::string_view name, std::string& value);

// A decimal number as the answer gives it: an optional sign, then digits up
// to the first non-digit; 0 without digits. Saturates at the int limits.
int AaaParseDecimal(std::string_view text);
