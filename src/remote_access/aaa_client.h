// Client side of the remote-access test exchange: the request, the
// connection over UDP or TCP, and the answer with its options.
//
// Request: "TEST tester 2" CR LF, option lines "name:value" CR LF, an empty
// line. Answer: a status line "<status> <reason>" CR LF, option lines, an
// empty line. The same texts go over UDP (one datagram each way, answers
// read datagram by datagram) and TCP (byte streams).
#pragma once

#include <chrono>

#include "remote_access/ras_string.h"

constexpr int AAA_LINE_SIZE = 1024;          // every request line fits in this
constexpr int AAA_OPTION_VALUE_SIZE = 128;   // option value buffers, NUL included
constexpr int AAA_LOCAL_ADDRESS_SIZE = 256;  // AaaLocalAddress
// An answer whose option lines exceed this is refused: without the
// empty line a peer could otherwise make the client read forever.
constexpr unsigned AAA_HEADERS_MAX = 64 * 1024;

struct AaaConnection {
    int socket;     // RAS_INVALID_SOCKET until created
    int localPort;  // host byte order; 0 until known
};

struct AaaRequest {
    String* text;  // the complete request
};

struct AaaResponse {
    int status;       // the first token of the status line as a number
    String* reason;   // the status line after the first space, without CR LF
    String* headers;  // every following line up to the empty one, CR LF kept
    String* body;     // never filled: reading stops at the empty line
};

// Local IPv4 address (dotted decimal) of the most recent connection opened
// without a fixed local port. Process-wide; empty until the first one.
extern char AaaLocalAddress[AAA_LOCAL_ADDRESS_SIZE];

// Sets up the request holding the request line. 1, or 0 after a recorded
// failure. Release with AaaRequestFree in either case.
int AaaRequestNew(AaaRequest* request);
// Appends the line "name:value" CR LF (cut to 1023 bytes). 1 or 0.
int AaaRequestAddOption(AaaRequest* request, const char* name, const char* value);
void AaaRequestFree(AaaRequest* request);

// Sets up an empty response (status 0, three empty strings). 1, or 0 after
// a recorded failure. Release with AaaResponseFree in either case.
int AaaResponseNew(AaaResponse* response);
void AaaResponseFree(AaaResponse* response);

// Opens a socket (udp 1: UDP, 0: TCP) and connects it to host:port, from
// localPort when it is not 0. 1, or 0 after a recorded failure; on failure
// no socket is left open. Close a connected one with AaaClientClose.
int AaaClientConnect(AaaConnection* connection, int udp, const char* host, int port, int localPort);
// Closes the socket if one is open and marks the connection closed, so a
// second call does nothing.
void AaaClientClose(AaaConnection* connection);

// Sends the request. 1 (also for a short send) or 0 after a recorded failure.
int AaaClientSend(AaaConnection* connection, AaaRequest* request,
                  std::chrono::milliseconds timeout);
// Reads the status line and the option lines. 1 or 0 after a recorded failure.
int AaaClientRecv(AaaConnection* connection, AaaResponse* response,
                  std::chrono::milliseconds timeout);
// Parses the status line (cut in place at its first space). 1 or 0.
int _AaaClientParseHeader(char* line, AaaResponse* response);

// Copies the value of the first occurrence of `name` in the options into
// `value` (AAA_OPTION_VALUE_SIZE bytes), spaces and tabs around it removed,
// cut to 127 bytes. 1, or 0 after a recorded failure.
int AaaResponseGetOption(const AaaResponse* response, const char* name, char* value);

// A decimal number as the answer gives it: an optional sign, then digits up
// to the first non-digit; 0 without digits. Saturates at the int limits.
int _AaaParseDecimal(const char* text);
