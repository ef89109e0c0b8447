/*
 * Stands between the code under test and connect, recv and close: the first two use up a pending
 * failure from their counter before reaching the real call, while close is only watched.
 */
#include "fault_injection.h"

#include <cerrno>

std::atomic<int> g_connectFailures{0};
std::atomic<int> g_recvResets{0};
std::atomic<int> g_badCloses{0};

extern "C" int __real_connect(int fd, const sockaddr* address, socklen_t length);
extern "C" ssize_t __real_recv(int fd, void* buffer, size_t length, int flags);

extern "C" int __wrap_connect(int fd, const sockaddr* address, socklen_t length) {
    if (g_connectFailures > 0) {
        --g_connectFailures;
        errno = ENETUNREACH;
        return -1;
    }
    return __real_connect(fd, address, length);
}

extern "C" ssize_t __wrap_recv(int fd, void* buffer, size_t length, int flags) {
    if (g_recvResets > 0) {
        --g_recvResets;
        errno = ENETRESET;
        return -1;
    }
    return __real_recv(fd, buffer, length, flags);
}

extern "C" int __wrap_close(int fd) {
    int result = __real_close(fd);
    // errno counts only after a failed close; a successful one may leave an older EBADF there.
    if (result != 0 && errno == EBADF) {
        ++g_badCloses;
    }
    return result;
}
