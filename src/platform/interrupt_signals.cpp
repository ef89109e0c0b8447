#include "platform/interrupt_signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

InterruptSignals::InterruptSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

InterruptSignals::~InterruptSignals() {
    Stop();
    if (signalFd_ >= 0) {
        close(signalFd_);
    }
    if (stopFd_ >= 0) {
        close(stopFd_);
    }
}

void InterruptSignals::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)!write(stopFd_, &one, sizeof one);
        thread_.join();
    }
}

bool InterruptSignals::Start(std::function<void(int signo)> onSignal) {
    if (thread_.joinable()) {
        return true;
    }
    signalFd_ = signalfd(-1, &set_, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        return false;
    }
    onSignal_ = std::move(onSignal);
    try {
        thread_ = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void InterruptSignals::Watch() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        signalfd_siginfo info{};
        if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            // Once: what the program does on a signal, it does to its end;
            // a second Ctrl-C meanwhile changes nothing.
            onSignal_(static_cast<int>(info.ssi_signo));
            return;
        }
    }
}

std::string InterruptSignals::Name(int signo) {
    switch (signo) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signo);
    }
}
