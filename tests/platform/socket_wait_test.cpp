// The socket layer's platform pieces: a bounded wait that signals cannot
// stretch, and the code a catch-all shows for what it caught.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "platform/error.h"
#include "platform/socket_error.h"
#include "platform/socket_wait.h"
#include "support/timing.h"

namespace {

void OnSignal(int) {}

// A GUI toolkit's child handler, say: signals arrive every 50 ms while the
// wait runs, each one interrupting poll.
TEST(WaitForSocket, SignalsDoNotStretchTheWait) {
    struct sigaction action {};
    action.sa_handler = OnSignal;  // no SA_RESTART: poll ends with EINTR
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const pthread_t waiter = pthread_self();
    std::atomic<bool> done{false};
    std::thread signaller([&] {
        // Long enough to make a restarted full wait plain (4 s at most).
        for (int i = 0; i < 80 && !done; ++i) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto start = Clock::now();
    const SocketWait wait = WaitForSocket(fds[0], false, Deadline::In(Milliseconds(500)));
    const double waited = SecondsSince(start);
    done = true;
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);
    close(fds[0]);
    close(fds[1]);

    EXPECT_EQ(wait.outcome, SocketWait::kTimedOut) << "a time-out, never the signal's EINTR";
    EXPECT_GE(waited, 0.45);
    EXPECT_LT(waited, 1.5) << "the wait began again after a signal";
}

// The wait and its outcome as one value: no errno to read afterwards.
TEST(WaitForSocket, ReadyOrTimedOut) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const auto start = Clock::now();
    SocketWait wait = WaitForSocket(fds[0], false, Deadline::In(Milliseconds(200)));
    const double waited = SecondsSince(start);
    EXPECT_EQ(wait.outcome, SocketWait::kTimedOut);
    EXPECT_EQ(wait.error, 0);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 1.5);
    // A deadline already passed still reports what is ready now.
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    wait = WaitForSocket(fds[0], false, Deadline::In(Milliseconds::zero()));
    EXPECT_EQ(wait.outcome, SocketWait::kReady);
    EXPECT_EQ(WaitForSocket(fds[0], true, Deadline::Never()).outcome, SocketWait::kReady);
    close(fds[0]);
    close(fds[1]);
}

// A blocking receive made by someone else (a TLS library) ends at the
// deadline; once it has passed, no limit is set and the caller is told.
TEST(LimitBlockingCalls, EndsABlockingReceiveAtTheDeadline) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_TRUE(LimitBlockingCalls(fds[0], Deadline::In(Milliseconds(200))));
    char c;
    const auto start = Clock::now();
    EXPECT_EQ(recv(fds[0], &c, 1, 0), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.15);
    EXPECT_LT(waited, 1.5);
    EXPECT_FALSE(LimitBlockingCalls(fds[0], Deadline::In(Milliseconds::zero())));
    close(fds[0]);
    close(fds[1]);
}

// A catch-all shows the code of what it caught: an Error's own (the
// program's error, or the number of the failure behind it), running out of
// memory anywhere as the program's own code, anything else as 0.
TEST(CurrentErrorCause, IsTheCaughtFailuresCode) {
    struct Case {
        const char* what;
        void (*raise)();
        uint32_t code;
        const char* text;
    } cases[] = {
        {"socket",
         [] {
             throw Error(
                 SocketFailure(FailureReader::kProbes, WSAECONNREFUSED, "connect", {"vmsocket", 1}),
                 "refused");
         },
         10061, "Internal Error (0x0000274d)"},
        {"system call",
         [] {
             throw Error(MakeFailure({"test", 1}, FailureKind::kSystem, "start thread", {}, EAGAIN),
                         "no thread");
         },
         EAGAIN, "Internal Error (0x0000000b)"},
        {"log file", [] { throw FileError(EACCES, "/x"); }, 0x20000100,
         "Internal Error (0x20000100)"},
        {"missing text", [] { throw MissingTextError(131); }, 0x20000101,
         "Internal Error (0x20000101)"},
        {"no memory", [] { throw std::bad_alloc(); }, 0x20000102, "Internal Error (0x20000102)"},
        {"other", [] { throw 1; }, 0, "Internal Error (0x00000000)"},
    };
    for (const Case& c : cases) {
        InternalErrorCause cause = AppError::kLogFile;
        try {
            c.raise();
        } catch (...) {
            cause = CurrentErrorCause();
        }
        EXPECT_EQ(cause.code(), c.code) << c.what;
        EXPECT_EQ(InternalErrorText(cause), c.text) << c.what;
    }
    EXPECT_EQ(CurrentErrorCause().code(), 0u);  // outside a catch
}

}  // namespace
