/*
 * Gives the fuzz targets one process-wide log file and a loopback peer that answers from its own
 * thread. The log is set up on first use, and emptying it between inputs keeps their entries
 * apart. A failed check prints its detail and aborts.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "log/log_file.h"
#include "support/temp_dir.h"

namespace {

struct FuzzLog {
    // Must stay declared before path, whose initialiser calls it.
    TempDir dir{"vemofuzz"};
    std::string path = dir.File("vemochecker.log");
    FuzzLog() { ProcessLog().SetPath(path.c_str()); }
};

FuzzLog& Log() {
    static FuzzLog log;
    return log;
}

}  // namespace

const std::string& FuzzLogReset() {
    FuzzLog& log = Log();
    std::ofstream truncate(log.path, std::ios::binary | std::ios::trunc);
    return log.path;
}

std::string FuzzLogBytes() {
    return ReadFileBytes(Log().path);
}

void FuzzFail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

LoopbackAnswer::LoopbackAnswer() try : endpoint_(SOCK_STREAM, "127.0.0.1", 0, 8) {
} catch (const std::exception& e) {
    // FuzzFail never returns, so the implicit rethrow that ends a constructor's handler is not
    // reached.
    FuzzFail("loopback listener", e.what());
}

void LoopbackAnswer::Serve(std::string bytes) {
    // Assigning to a thread that is still joinable calls std::terminate, so Join() must come
    // between two Serve() calls.
    thread_ = std::thread([this, bytes = std::move(bytes)] {
        constexpr int kQuietMs = 10'000;
        const int fd = endpoint_.Accept(kQuietMs);
        if (fd < 0) {
            return;  // the client never came; its own result tells
        }
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos &&
               endpoint_.ReceiveSome(fd, request, kQuietMs) > 0) {
        }
        endpoint_.SendAll(fd, bytes);  // false: the client stopped listening
        ::shutdown(fd, SHUT_WR);
        // Closing with unread input can make TCP send a reset, which may cost the client the end
        // of the answer.
        std::string rest;
        while (endpoint_.ReceiveSome(fd, rest, kQuietMs) > 0) {
            rest.clear();
        }
        ::close(fd);
    });
}

void LoopbackAnswer::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
