// The one table of socket failures: the numbers the log, the box and the
// remote-access texts show (Windows Sockets numbering, kept from the
// program's first platform), how errno values and getaddrinfo results map
// onto them, each number's short and long text and what kind of failure it
// is to the probes and to the remote-access check. What is shown of a
// failure is made in platform/failure_text.h.
#pragma once

#include <span>
#include <string>

#include "platform/failure.h"

constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAEDISCON = 10101;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// errno values without a Windows Sockets counterpart keep their value above
// this base, outside every table of the program.
constexpr int WSA_ERRNO_BASE = 20000;

// errno -> socket error number (0 stays 0).
int SocketErrorFromErrno(int err);
// A failing getaddrinfo result (with the errno it left, for EAI_SYSTEM).
int SocketErrorFromGai(int gaiResult, int savedErrno);

// One row of the table (socket_error.cpp).
struct SocketErrorRow {
    int number;                    // the socket error number the texts show
    int systemError;               // the errno that stands for it, 0 when none
    int resolverError;             // the getaddrinfo result that stands for it, 0 when none
    FailureKind probeKind;         // what it is to the diagnosis probes
    FailureKind remoteAccessKind;  // what it is to the remote-access check
    const char* shortText;
    const char* longText;
};

// The table in its fixed order; looked up row by row, first match wins.
std::span<const SocketErrorRow> SocketErrorTable();
// Null when the number has no row.
const SocketErrorRow* FindSocketError(int number);

// Who sorts a failed socket or name call into a kind: the probes and the
// remote-access check sort some numbers differently (a column each).
enum class FailureReader { kProbes, kRemoteAccess };

// The kind of a failed call's number as `reader` sorts it; kSystem for a
// number outside the table.
FailureKind SocketFailureKind(int socketError, FailureReader reader);

// A socket or name call that failed with `socketError`, at `site`, its kind
// as `reader` sorts the number. With a message, that message is what the
// texts show in place of the number's own.
Failure SocketFailure(FailureReader reader, int socketError, std::string operation,
                      FailureSite site, std::string message = {}, int systemError = 0);
