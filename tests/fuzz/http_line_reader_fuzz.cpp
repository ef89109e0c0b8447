// The HTTP socket's two readers (one line; the rest) in any order over a
// socket pair holding the fuzz bytes. What they hand out must be the
// stream, in order, cut where the calls say.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diagnosis/probe_socket.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure_text.h"
#include "platform/socket_error.h"
#include "support/timing.h"

namespace {

constexpr size_t kMaxData = 72 * 1024;  // fits the pair's buffer in one write

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    struct Call {
        bool line;
        int capacity;
    };
    std::vector<Call> calls(input.Byte() % 16 + 1);
    for (Call& call : calls) {
        call.line = (input.Byte() & 1) == 0;
        call.capacity = call.line ? 0 : input.Word() % (kMaxData + 1);
    }
    const std::string stream = input.Take(kMaxData);

    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
    int buffer = 1 << 20;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    FUZZ_CHECK(::send(pair[1], stream.data(), stream.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(stream.size()),
               "the stream did not fit the pair");
    ::close(pair[1]);  // the peer has said everything

    ProbeHttpSocket socket(TestTimeouts(), pair[0]);  // as if connected by the socket layer
    socket.AttachReceiveBuffer(std::make_unique<char[]>(ProbeHttpSocket::kReceiveBufferSize));
    std::vector<char> out(kMaxData + 1);
    size_t consumed = 0;
    size_t lines = 0;  // bytes handed out as lines so far
    for (const Call& call : calls) {
        if (call.line) {
            constexpr size_t kBuffer = ProbeHttpSocket::kReceiveBufferSize;
            constexpr size_t kLimit = ProbeHttpSocket::kLinesLimit;
            const size_t lf = stream.find('\n', consumed);
            const size_t remaining = stream.size() - consumed;
            // A line that fits the buffer comes out unless it takes the lines
            // past their limit; a stream that ends without one is a close
            // unless what is left is already past the limit; a
            // line that does not fit the buffer is too long (10040); the
            // close is the peer's orderly shutdown (10101).
            const bool inBuffer = lf != std::string::npos && lf - consumed + 1 <= kBuffer;
            const bool fits = inBuffer && lines + (lf - consumed + 1) <= kLimit;
            const int code = !inBuffer && remaining < kBuffer && lines + remaining <= kLimit
                                 ? WSAEDISCON
                                 : WSAEMSGSIZE;
            out[ProbeHttpSocket::kReceiveBufferSize] = 'x';
            const Result<int> line = socket.ReceiveLine(out.data());
            if (!line) {
                const std::string text = FailureText(line.failure());
                FUZZ_CHECK(!fits, text);
                FUZZ_CHECK(line.failure().socketError == code, text);
                break;  // the probe gives up here too
            }
            const int n = line.value();
            FUZZ_CHECK(fits, "a line came from a stream that has none");
            FUZZ_CHECK(static_cast<size_t>(n) == lf - consumed + 1, std::to_string(n));
            FUZZ_CHECK(std::memcmp(out.data(), stream.data() + consumed, n) == 0, "line bytes");
            FUZZ_CHECK(out[n] == '\0', "line not terminated");
            consumed += n;
            lines += n;
        } else {
            const Result<int> rest = socket.ReceiveRest(out.data(), call.capacity);
            FUZZ_CHECK(rest.ok(), FailureText(rest.failure()));
            const int n = rest.value();
            const size_t expected = std::min<size_t>(call.capacity, stream.size() - consumed);
            FUZZ_CHECK(static_cast<size_t>(n) == expected, std::to_string(n));
            FUZZ_CHECK(std::memcmp(out.data(), stream.data() + consumed, n) == 0, "rest bytes");
            consumed += n;
        }
        FUZZ_CHECK(socket.BufferedCount() >= 0 &&
                       socket.BufferedCount() <= ProbeHttpSocket::kReceiveBufferSize,
                   std::to_string(socket.BufferedCount()));
    }
    static_cast<void>(socket.Close());
    return 0;
}
