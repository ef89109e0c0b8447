/*
 * Keeps socket calls within a Deadline, either by polling one descriptor until it is ready or by
 * setting kernel time-outs on the sends and receives of other code, and ignores SIGPIPE
 * process-wide so that writing to a closed connection fails with EPIPE.
 */
#include "platform/socket_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

#include "platform/socket_error.h"

void IgnoreBrokenPipes() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

SocketWait WaitForSocket(int fd, bool forWrite, const Deadline& deadline) {
    struct pollfd p {};
    p.fd = fd;
    p.events = forWrite ? POLLOUT : POLLIN;
    for (;;) {
        // Taken afresh on every round: a signal does not restart the wait.
        const int rc = poll(&p, 1, deadline.PollMilliseconds());
        // Errors and hang-ups count too: poll reports them without being asked.
        if (rc > 0) {
            return {SocketWait::kReady, 0};
        }
        if (rc == 0) {
            return {SocketWait::kTimedOut, 0};
        }
        if (errno != EINTR) {
            return {SocketWait::kFailed, SocketErrorFromErrno(errno)};
        }
        // Only EINTR gets here; with time left, poll runs again.
        if (deadline.Expired()) {
            return {SocketWait::kTimedOut, 0};
        }
    }
}

bool LimitBlockingCalls(int fd, const Deadline& deadline) {
    if (deadline.Expired()) {
        return false;
    }
    // Never 0 for a deadline: that would be "no limit" to the socket.
    const long long ms =
        deadline.IsNever() ? 0 : std::max<long long>(1, deadline.Remaining().count());
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(ms / 1000);
    // With 1500 ms left, tv_sec is 1 and tv_usec 500 * 1000 = 500000.
    limit.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}
