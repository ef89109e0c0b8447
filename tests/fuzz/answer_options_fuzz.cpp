// The option lines of an answer as the client collects them after a valid
// status line, over a stream holding the fuzz bytes: they must be exactly
// the lines up to and including the empty one (all of them when it never
// comes), as the reader cuts them, and an answer whose options pass the
// limit must be refused.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_socket.h"

namespace {

constexpr size_t kMaxStream = 96 * 1024;

// The reader's next line of `bytes` from `at`: up to its LF, at most
// SOCK_STREAM_LINE_MAX bytes.
std::string NextLine(const std::string& bytes, size_t at) {
    const size_t lf = bytes.find('\n', at);
    const size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    return bytes.substr(at, std::min<size_t>(end - at, SOCK_STREAM_LINE_MAX));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string options = input.Take(kMaxStream);

    // What the client must make of them.
    std::string expected;
    bool accepted = true;
    for (size_t at = 0; at < options.size();) {
        const std::string line = NextLine(options, at);
        if (expected.size() + line.size() > AAA_HEADERS_MAX) {
            accepted = false;
            break;
        }
        expected += line;
        at += line.size();
        if (line.starts_with("\r\n")) {
            break;
        }
    }

    int fds[2] = {-1, -1};
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    int buffer = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const std::string bytes = "200 OK\r\n" + options;
    FUZZ_CHECK(::send(fds[1], bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(bytes.size()),
               "the answer did not fit");
    ::close(fds[1]);

    // The stream ends after the bytes: nothing waits for the time-out.
    AaaResponse response;
    const bool got = !AaaClientRecv(fds[0], response, std::chrono::seconds{5}, Status{});
    ::close(fds[0]);
    FUZZ_CHECK(got == accepted, accepted ? "refused" : "accepted past the limit");
    FUZZ_CHECK(response.status == 200 && response.reason == "OK", response.reason);
    if (accepted) {
        FUZZ_CHECK(response.headers == expected, std::to_string(response.headers.size()));
    }
    return 0;
}
