/*
 * Keeps a per-thread socket error in Windows Sockets numbering and translates errno and
 * getaddrinfo results into it. WsaSetErrorFromErrno maps errno and stores the code through
 * WSASetLastError; the two deadline helpers leave that stored error alone and hand their outcome
 * back as a result. WsaStartup has to run before sockets are written to, because it turns SIGPIPE
 * off for the whole process.
 */
#include "platform/winsock.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

#include "platform/last_error.h"

namespace {
thread_local int t_wsaError = 0;
}

int WSAGetLastError() {
    return t_wsaError;
}

void WSASetLastError(int code) {
    t_wsaError = code;
    // One value on the original platform: every catch-all that shows the
    // thread's last-error value must show the failing socket call's code.
    SetLastError(static_cast<uint32_t>(code));
}

int WsaErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return 0;
        case EINTR:
            return WSAEINTR;
        case EACCES:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case EMFILE:
            return WSAEMFILE;
        case EAGAIN:
            return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same value here
        case EINPROGRESS:
            return WSAEINPROGRESS;
        case EALREADY:
            return WSAEALREADY;
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EDESTADDRREQ:
            return WSAEDESTADDRREQ;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EPROTOTYPE:
            return WSAEPROTOTYPE;
        case ENOPROTOOPT:
            return WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return WSAEOPNOTSUPP;
        case EPFNOSUPPORT:
            return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ENETRESET:
            return WSAENETRESET;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
            return WSAECONNRESET;
        case ENOBUFS:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        // With SIGPIPE ignored by WsaStartup, a write to a closed connection fails with EPIPE; it
        // gets the same code as a socket shut down for sending.
        case ESHUTDOWN:
        case EPIPE:
            return WSAESHUTDOWN;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case EHOSTDOWN:
            return WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        default:
            // An errno of 2, for example, becomes 20002, so the system's number can still be read
            // off.
            return WSA_ERRNO_BASE + err;
    }
}

// Results without a code of their own become WSANO_RECOVERY, so that an unfamiliar failure is not
// taken for the 0 of success.
int WsaErrorFromGai(int gaiResult, int savedErrno) {
    switch (gaiResult) {
        case 0:
            return 0;
        case EAI_NONAME:
            return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return WSANO_DATA;
#endif
        case EAI_ADDRFAMILY:
            return WSANO_DATA;
        case EAI_AGAIN:
            return WSATRY_AGAIN;
        case EAI_FAIL:
            return WSANO_RECOVERY;
        case EAI_MEMORY:
            return WSAENOBUFS;
        case EAI_FAMILY:
            return WSAEAFNOSUPPORT;
        case EAI_SOCKTYPE:
            return WSAESOCKTNOSUPPORT;
        case EAI_SERVICE:
            return WSAEINVAL;
        case EAI_SYSTEM:
            // EAI_SYSTEM says that the reason is in errno, so the caller must save errno right
            // after getaddrinfo. If the saved value is 0, WSANO_RECOVERY is used, since 0 would
            // read as success.
            return savedErrno ? WsaErrorFromErrno(savedErrno) : WSANO_RECOVERY;
        default:
            return WSANO_RECOVERY;
    }
}

int WsaSetErrorFromErrno() {
    int code = WsaErrorFromErrno(errno);
    WSASetLastError(code);
    return code;
}

void WsaStartup() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

int WSAStartup(unsigned short /*versionRequested*/) {
    WsaStartup();
    return 0;
}

int WSACleanup() {
    return 0;
}

WsaWait WsaWaitUntil(int fd, bool forWrite, const Deadline& deadline) {
    struct pollfd p {};
    p.fd = fd;
    p.events = forWrite ? POLLOUT : POLLIN;
    for (;;) {
        // Taken afresh on every round: a signal does not restart the wait.
        const int rc = poll(&p, 1, deadline.PollMilliseconds());
        // Which event came is not examined: poll reports errors and hang-ups without being asked
        // for them, and they end the wait too.
        if (rc > 0) {
            return {WsaWait::kReady, 0};
        }
        if (rc == 0) {
            return {WsaWait::kTimedOut, 0};
        }
        if (errno != EINTR) {
            return {WsaWait::kFailed, WsaErrorFromErrno(errno)};
        }
        // A signal cut the wait short. If time is left, the next round waits only for the
        // remainder.
        if (deadline.Expired()) {
            return {WsaWait::kTimedOut, 0};
        }
    }
}

bool WsaLimitBlockingCalls(int fd, const Deadline& deadline) {
    // A passed deadline is refused here, because the lower bound of 1 below would otherwise grant
    // it one more millisecond.
    if (deadline.Expired()) {
        return false;
    }
    // Never 0 for a deadline: that would be "no limit" to the socket.
    const long long ms =
        deadline.IsNever() ? 0 : std::max<long long>(1, deadline.Remaining().count());
    // 1500 ms become 1 s and 500000 microseconds. Without a deadline ms is 0, and the zero timeval
    // also lifts a limit set by an earlier call.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(ms / 1000);
    limit.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}
