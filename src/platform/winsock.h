// POSIX sockets in Windows Sockets clothing: the calling thread's socket
// error in Windows Sockets numbering, and the mappings from errno and from
// getaddrinfo results into it. Codes, results and texts of the probes and
// the remote-access modules are defined in this numbering.
#pragma once

#include "platform/deadline.h"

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

// The thread's socket error. Setting it sets the thread's last-error value
// (platform/last_error.h) too, as it is one value on the original platform.
int WSAGetLastError();
void WSASetLastError(int code);

// errno -> Windows Sockets numbering (0 stays 0).
int WsaErrorFromErrno(int err);
// A failing getaddrinfo result (with the errno it left, for EAI_SYSTEM).
int WsaErrorFromGai(int gaiResult, int savedErrno);

// Sets the thread's socket error from errno and returns it. Call right
// after the failing system call, before anything else can change errno.
int WsaSetErrorFromErrno();

// The socket library's start-up step: a peer that closes must never kill
// the process, so SIGPIPE is ignored. Safe to call more than once.
void WsaStartup();

// The socket library's start-up and clean-up as the start-up sequence
// calls them. Start-up runs WsaStartup and answers 0 (started); clean-up
// has nothing to release: SIGPIPE stays ignored until the process ends, as
// a worker may still be writing to a socket. Returns 0.
int WSAStartup(unsigned short versionRequested);
int WSACleanup();

// How a wait for a socket to become ready ended.
struct WsaWait {
    enum Outcome { kReady, kTimedOut, kFailed } outcome;
    int error;  // kFailed: the failure, Windows Sockets numbering; else 0
};

// Waits until `fd` is readable (or writable), at most until `deadline`. A
// signal neither ends the wait early nor stretches it. Uses poll, so
// descriptors above FD_SETSIZE are fine. Ready includes a socket with an
// error or a hang-up pending: the transfer that follows reports it.
WsaWait WsaWaitUntil(int fd, bool forWrite, const Deadline& deadline);

// Bounds the blocking sends and receives that others (a TLS library) make
// on `fd` by what is left until `deadline`: after that the call fails with
// EAGAIN instead of waiting on. False, with nothing changed, once the
// deadline has passed or when the socket refuses the limit.
bool WsaLimitBlockingCalls(int fd, const Deadline& deadline);
