/*
 * Stands between the code under test and connect, recv and close, and fails or disturbs calls as
 * the global counters and hooks ask. The linker's wrap option sends calls to the __wrap_
 * functions, while the __real_ names reach the system's own.
 */
#include "support/fault_injection.h"

#include <netinet/in.h>

#include <cerrno>

std::atomic<int> g_connectFailures{0};
std::atomic<void (*)(int fd)> g_beforeConnect{nullptr};
std::atomic<int> g_recvResets{0};
std::atomic<int> g_recvDrops{0};
std::atomic<int> g_closeFailsForPeerPort{0};
std::atomic<int> g_badCloses{0};

extern "C" int __real_connect(int fd, const sockaddr* address, socklen_t length);
extern "C" ssize_t __real_recv(int fd, void* buffer, size_t length, int flags);

extern "C" int __wrap_connect(int fd, const sockaddr* address, socklen_t length) {
    if (g_connectFailures > 0) {
        --g_connectFailures;
        errno = ENETUNREACH;
        return -1;
    }
    if (auto hook = g_beforeConnect.load()) {
        // The hook may make system calls of its own; restoring errno hides them from the caller.
        const int saved = errno;
        hook(fd);
        errno = saved;
    }
    return __real_connect(fd, address, length);
}

extern "C" ssize_t __wrap_recv(int fd, void* buffer, size_t length, int flags) {
    if (g_recvResets > 0) {
        --g_recvResets;
        errno = ENETRESET;
        return -1;
    }
    if (g_recvDrops > 0) {
        --g_recvDrops;
        // One byte is enough, as receiving a datagram discards the rest of it. MSG_DONTWAIT keeps
        // this extra receive from blocking when nothing is queued.
        char dropped[1];
        (void)__real_recv(fd, dropped, sizeof dropped, MSG_DONTWAIT | MSG_TRUNC);
    }
    return __real_recv(fd, buffer, length, flags);
}

namespace {

int PeerPort(int fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(peer.sin_port);
}

}  // namespace

extern "C" int __wrap_close(int fd) {
    int failPort = g_closeFailsForPeerPort.load();
    // The peer must be asked for before the close, while the descriptor still has one. The
    // exchange to 0 lets just one of several concurrent closes take the failure.
    const bool fail = failPort != 0 && PeerPort(fd) == failPort &&
                      g_closeFailsForPeerPort.compare_exchange_strong(failPort, 0);
    int result = __real_close(fd);
    if (result != 0 && errno == EBADF) {
        ++g_badCloses;
    }
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
