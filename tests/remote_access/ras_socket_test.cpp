#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/failure_text.h"
#include "ras_test_util.h"
#include "remote_access/ras_socket.h"
#include "support/fault_injection.h"
#include "support/timing.h"

using namespace std::chrono_literals;

namespace {

// Every wait of these tests; the time-out is the caller's, so a short one
// tests the same paths as the program's five seconds.
constexpr std::chrono::milliseconds kWait = 200ms;

// Both ends of a connected pair, closed at the end of the test.
struct Pair {
    int a = -1;
    int b = -1;
    ~Pair() {
        if (a >= 0)
            close(a);
        if (b >= 0)
            close(b);
    }
    void CloseB() {
        close(b);
        b = -1;
    }
};

void StreamPair(Pair& p) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    p.a = fds[0];
    p.b = fds[1];
}

// Two UDP sockets on loopback, each connected to the other.
void UdpPair(Pair& p) {
    p.a = socket(AF_INET, SOCK_DGRAM, 0);
    p.b = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(p.a, 0);
    ASSERT_GE(p.b, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in bound[2];
    int fds[2] = {p.a, p.b};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(bind(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof bound[i];
        ASSERT_EQ(getsockname(fds[i], reinterpret_cast<sockaddr*>(&bound[i]), &len), 0);
    }
    ASSERT_EQ(connect(p.a, reinterpret_cast<sockaddr*>(&bound[1]), sizeof bound[1]), 0);
    ASSERT_EQ(connect(p.b, reinterpret_cast<sockaddr*>(&bound[0]), sizeof bound[0]), 0);
}

void SendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// The count a call passed with; a failure fails the test.
int Count(const Result<int>& passed) {
    EXPECT_TRUE(passed.ok()) << FailureDetailLine(passed.status());
    return passed.ok() ? passed.value() : -1;
}

// The length of the next line; a failure fails the test.
int ReadLine(SockStreamReader& reader, std::string& line) {
    return Count(reader.ReadLine(line));
}

TEST(SockStreamReader, TwoLinesFromOneReceive) {
    Pair p;
    StreamPair(p);
    SendAll(p.b, "200 OK\r\nPort: 10\r\n");
    SockStreamReader reader(p.a, kWait);
    std::string line;
    EXPECT_EQ(ReadLine(reader, line), 8);
    EXPECT_EQ(line, "200 OK\r\n");
    // The second line waits in the buffer: it comes at once, with the peer
    // gone.
    p.CloseB();
    EXPECT_EQ(ReadLine(reader, line), 10);
    EXPECT_EQ(line, "Port: 10\r\n");
    EXPECT_EQ(ReadLine(reader, line), 0);
}

TEST(SockStreamReader, PartialLineThenClose) {
    Pair p;
    StreamPair(p);
    SendAll(p.b, "abc");
    p.CloseB();
    SockStreamReader reader(p.a, kWait);
    std::string line;
    EXPECT_EQ(ReadLine(reader, line), 3);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(ReadLine(reader, line), 0);
}

TEST(SockStreamReader, SilenceForTheWholeTimeOut) {
    Pair p;
    StreamPair(p);
    SockStreamReader reader(p.a, kWait);
    auto start = Clock::now();
    std::string line;
    const Result<int> read = reader.ReadLine(line);
    ASSERT_TRUE(read.ok()) << "a time-out is no failure";
    EXPECT_EQ(read.value(), 0);
    double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 1.0);
}

TEST(SockStreamReader, LongLineComesInPieces) {
    Pair p;
    StreamPair(p);
    std::string text(1500, 'x');
    text += "\nnext\n";
    SendAll(p.b, text);
    SockStreamReader reader(p.a, kWait);
    std::string line;
    EXPECT_EQ(ReadLine(reader, line), 1023);
    EXPECT_EQ(line, std::string(1023, 'x'));
    EXPECT_EQ(ReadLine(reader, line), 478);
    EXPECT_EQ(line, std::string(477, 'x') + "\n");
    EXPECT_EQ(ReadLine(reader, line), 5);
    EXPECT_EQ(line, "next\n");
}

TEST(SockStreamReader, DatagramsAreReadOneAtATime) {
    Pair p;
    UdpPair(p);
    SendAll(p.b, std::string(1024, 'a'));  // exactly fills the buffer: fine
    SendAll(p.b, "b\r\n");
    SockStreamReader reader(p.a, kWait);
    EXPECT_EQ(Count(reader.Receive()), 1024);
    EXPECT_EQ(Count(reader.Receive()), 3);
}

TEST(SockStreamReader, OversizeDatagramFails) {
    Pair p;
    UdpPair(p);
    SendAll(p.b, std::string(1025, 'a'));
    SockStreamReader reader(p.a, kWait);
    std::string line;
    const Result<int> read = reader.ReadLine(line);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(RecordIs(read.status(), {"_SockStreamReaderRead", "socket", 255,
                                         "recv failed :Message too long\r\n"}));
    EXPECT_EQ(read.failure().systemError, EMSGSIZE);
}

TEST(SockStreamReader, ReceiveFailures) {
    // A reset connection: a network reason for the callers.
    {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        int client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        int server = accept(listener, nullptr, nullptr);
        linger hard{1, 0};
        setsockopt(server, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(server);
        SockStreamReader reader(client, kWait);
        std::string line;
        const Result<int> read = reader.ReadLine(line);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(RecordIs(read.status(), {"_SockStreamReaderRead", "socket", 255,
                                             "recv failed :Connection reset by peer\r\n"}));
        EXPECT_EQ(read.failure().systemError, ECONNRESET);
        close(client);
        close(listener);
    }
    // Not a socket at all.
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], "x", 1), 1);
        SockStreamReader reader(fds[0], kWait);
        const Result<int> read = reader.Receive();
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(RecordIs(read.status(), {"_SockStreamReaderRead", "socket", 255,
                                             "recv failed :Socket operation on non-socket\r\n"}));
        EXPECT_EQ(read.failure().systemError, ENOTSOCK);
        close(fds[0]);
        close(fds[1]);
    }
}

TEST(SockStreamReader, NetworkResetIsWaitedOutOnce) {
    Pair p;
    StreamPair(p);
    SendAll(p.b, "200 OK\r\n");
    SockStreamReader reader(p.a, kWait);
    g_recvResets = 1;
    const Result<int> first = reader.Receive();
    EXPECT_EQ(Count(first), 8);

    SendAll(p.b, "more");
    g_recvResets = 2;
    const Result<int> second = reader.Receive();
    g_recvResets = 0;
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(
        RecordIs(second.status(), {"_SockStreamReaderRead", "socket", 255,
                                   "recv failed :Network dropped connection on reset\r\n"}));
    EXPECT_EQ(second.failure().systemError, ENETRESET);
}

// Linux may report a UDP socket readable and then drop the datagram (bad
// checksum). The receive must not block then: the wait goes on for what is
// left of the time-out, and a datagram that comes in that time is read.
TEST(SockStreamReader, DatagramDroppedAfterTheWaitNeverBlocks) {
    Pair p;
    UdpPair(p);
    // Should a receive block after all, it ends here instead of hanging.
    timeval limit{3, 0};
    ASSERT_EQ(setsockopt(p.a, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    // Long enough for the late datagram below to come in time.
    SockStreamReader reader(p.a, 600ms);

    SendAll(p.b, "lost\r\n");
    g_recvDrops = 1;
    auto start = Clock::now();
    const Result<int> read = reader.Receive();
    ASSERT_TRUE(read.ok()) << "a time-out is no failure";
    EXPECT_EQ(read.value(), 0) << "nothing arrived: a time-out";
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.59);
    EXPECT_LT(waited, 1.5);

    SendAll(p.b, "lost\r\n");
    g_recvDrops = 1;
    std::thread late([&p] {
        std::this_thread::sleep_for(100ms);
        SendAll(p.b, "200 OK\r\n");
    });
    std::string line;
    EXPECT_EQ(ReadLine(reader, line), 8);
    EXPECT_EQ(line, "200 OK\r\n");
    late.join();
    g_recvDrops = 0;
}

TEST(SockStreamReader, InvalidTimeOutFailsTheWait) {
    Pair p;
    StreamPair(p);
    SockStreamReader reader(p.a, -1ms);
    const Result<int> read = reader.Receive();
    ASSERT_FALSE(read.ok()) << "never an endless wait";
    EXPECT_TRUE(RecordIs(read.status(), {"_SockStreamReaderRead", "socket", 255,
                                         "select failed :Invalid argument\r\n"}));
    // The writer the same.
    EXPECT_TRUE(
        RecordIs(SockStreamWrite(p.a, "x", -1ms).status(),
                 {"SockStreamWriterWrite", "socket", 255, "select failed :Invalid argument\r\n"}));
}

TEST(SockStreamWriter, SendsTheText) {
    Pair p;
    StreamPair(p);
    EXPECT_EQ(Count(SockStreamWrite(p.a, "TEST tester 2\r\n\r\n", kWait)), 17);
    char buffer[64] = {};
    EXPECT_EQ(recv(p.b, buffer, sizeof buffer, 0), 17);
    EXPECT_STREQ(buffer, "TEST tester 2\r\n\r\n");
}

TEST(SockStreamWriter, NotWritableInTimeReturnsZeroSilently) {
    Pair p;
    StreamPair(p);
    // Fill the pair until nothing more fits.
    int flags = fcntl(p.a, F_GETFL);
    fcntl(p.a, F_SETFL, flags | O_NONBLOCK);
    std::string chunk(4096, 'f');
    while (send(p.a, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
    fcntl(p.a, F_SETFL, flags);
    auto start = Clock::now();
    const Result<int> written = SockStreamWrite(p.a, "x", kWait);
    ASSERT_TRUE(written.ok()) << "a time-out is no failure";
    EXPECT_EQ(written.value(), 0);
    EXPECT_GE(SecondsSince(start), 0.19);

    // An earlier deadline ends the wait before its own time-out.
    start = Clock::now();
    EXPECT_EQ(Count(SockStreamWrite(p.a, "x", 5s, Deadline::In(kWait))), 0);
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 2.0);
}

TEST(SockStreamWriter, PeerGoneFailsWithoutSignal) {
    Pair p;
    StreamPair(p);
    p.CloseB();
    const Result<int> written = SockStreamWrite(p.a, "x", kWait);  // SIGPIPE would end it here
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(RecordIs(written.status(),
                         {"SockStreamWriterWrite", "socket", 255, "send failed :Broken pipe\r\n"}));
}

}  // namespace
