// The remote-access reader over a stream (socket pair) or loopback UDP
// datagrams holding the fuzz bytes: line by line, or a whole answer as the
// client receives it. Lines must be the bytes as sent, cut at LF or at the
// line limit, and nothing may be lost or invented.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_socket.h"

namespace {

constexpr size_t kMaxStream = 96 * 1024;
constexpr int kMaxDatagrams = 12;

// A connected pair of UDP sockets on loopback: [0] reads, [1] sends.
bool UdpPair(int fds[2]) {
    sockaddr_in address[2] = {};
    for (int i = 0; i < 2; ++i) {
        fds[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        address[i].sin_family = AF_INET;
        address[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address[i];
        if (fds[i] < 0 ||
            ::bind(fds[i], reinterpret_cast<sockaddr*>(&address[i]), sizeof address[i]) != 0 ||
            ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&address[i]), &length) != 0) {
            return false;
        }
    }
    return ::connect(fds[0], reinterpret_cast<sockaddr*>(&address[1]), sizeof address[1]) == 0 &&
           ::connect(fds[1], reinterpret_cast<sockaddr*>(&address[0]), sizeof address[0]) == 0;
}

void ReadLines(int fd, bool datagrams, const std::vector<std::string>& sent) {
    std::string all;
    bool oversize = false;
    for (const std::string& d : sent) {
        all += d;
        oversize = oversize || d.size() > SOCK_STREAM_BUFFER_SIZE;
    }
    // Nothing waits: every byte is there before the first read.
    SockStreamReader reader(fd, std::chrono::milliseconds{0});
    std::string got;
    for (;;) {
        std::string line;
        const Result<int> read = reader.ReadLine(line);
        if (!read) {
            FUZZ_CHECK(datagrams && oversize, "a read failed");
            break;
        }
        const int n = read.value();
        if (n == 0) {
            if (!datagrams) {
                break;  // the stream has ended
            }
            // An empty datagram looks like silence; the next one may follow.
            if (got.size() == all.size()) {
                break;
            }
            continue;
        }
        FUZZ_CHECK(n <= SOCK_STREAM_LINE_MAX && line.size() == static_cast<size_t>(n),
                   std::to_string(n));
        FUZZ_CHECK(line.find('\n') >= line.size() - 1, "LF inside a line");
        got += line;
        FUZZ_CHECK(all.compare(0, got.size(), got) == 0, "bytes differ from those sent");
        if (!datagrams && line[n - 1] != '\n' && n < SOCK_STREAM_LINE_MAX) {
            FUZZ_CHECK(got.size() == all.size(), "a short line before the end");
        }
    }
    if (!datagrams) {
        FUZZ_CHECK(got == all, "bytes lost");
    }
}

void ReadAnswer(int fd) {
    AaaResponse response;
    // Long enough to take what is there; an answer without its end waits
    // that long.
    if (!AaaClientRecv(fd, response, std::chrono::milliseconds{5}, Status{})) {
        FUZZ_CHECK(response.headers.size() <= AAA_HEADERS_MAX, "headers over the limit");
        std::string value;
        for (const char* name : {"Alias", "Port", "Delay"}) {
            if (!AaaResponseGetOption(response, name, value)) {
                FUZZ_CHECK(value.size() <= AAA_OPTION_VALUE_MAX, name);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const bool datagrams = (mode & 1) != 0;
    const bool wholeAnswer = (mode & 2) != 0;

    int fds[2] = {-1, -1};
    std::vector<std::string> sent;
    if (datagrams) {
        FUZZ_CHECK(UdpPair(fds), "UDP pair");
        const int count = input.Byte() % kMaxDatagrams + 1;
        for (int i = 0; i < count && !input.empty(); ++i) {
            sent.push_back(input.Take(input.Word() % 1400));
        }
    } else {
        FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
        int buffer = 1 << 20;
        ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        sent.push_back(input.Take(kMaxStream));
    }
    for (const std::string& piece : sent) {
        FUZZ_CHECK(::send(fds[1], piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(piece.size()),
                   "a piece did not fit");
    }
    if (!datagrams) {
        ::close(fds[1]);
        fds[1] = -1;
    }

    if (wholeAnswer) {
        ReadAnswer(fds[0]);
    } else {
        ReadLines(fds[0], datagrams, sent);
    }
    for (int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return 0;
}
