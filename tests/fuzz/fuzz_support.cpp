#include "fuzz/fuzz_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/app_state.h"
#include "platform/window.h"

namespace {

int AbortingMessageBox(HWND, const std::string& text, const std::string& caption, unsigned) {
    FuzzFail("message box shown", caption + ": " + text);
}

struct FuzzLog {
    std::string dir;
    std::string path;
    FuzzLog() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vemofuzz.XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir = tmpl;
        path = dir + "/vemochecker.log";
        AppState().logFile.SetPath(path.c_str());
        SetMessageBoxHandler(&AbortingMessageBox);
    }
    ~FuzzLog() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

FuzzLog& Log() {
    static FuzzLog log;
    return log;
}

// Waits for the descriptor to become readable; false after `ms` of silence.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

const std::string& FuzzLogReset() {
    FuzzLog& log = Log();
    std::ofstream truncate(log.path, std::ios::binary | std::ios::trunc);
    return log.path;
}

std::string FuzzLogBytes() {
    std::ifstream in(Log().path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void FuzzFail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

LoopbackAnswer::LoopbackAnswer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        FuzzFail("loopback listener", "");
    }
    port_ = ntohs(address.sin_port);
}

void LoopbackAnswer::Serve(std::string bytes) {
    thread_ = std::thread([this, bytes = std::move(bytes)] {
        if (!Readable(listenFd_, 10'000)) {
            return;  // the client never came; its own result tells
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && Readable(fd, 10'000)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;  // the client stopped listening
            }
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        while (Readable(fd, 10'000) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    });
}

void LoopbackAnswer::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
