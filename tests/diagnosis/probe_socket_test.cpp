#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "diagnosis/probe_common.h"
#include "diagnosis/probe_socket.h"
#include "platform/failure_text.h"
#include "platform/socket_error.h"
#include "support/expected_text.h"
#include "support/scripted_peer.h"
#include "support/timing.h"

namespace {

using Peer = ScriptedTcpPeer;

// The failure a call returned (an empty one, and a test failure, when it
// passed).
Failure FailureOf(const Status& status) {
    if (!status) {
        ADD_FAILURE() << "no failure";
        return Failure{};
    }
    return *status;
}
template <typename T>
Failure FailureOf(const Result<T>& result) {
    return FailureOf(result.status());
}

// The value of a call that must pass (-1, and a test failure, when it
// failed).
int Value(const Result<int>& result) {
    if (!result) {
        ADD_FAILURE() << FailureText(result.failure());
        return -1;
    }
    return result.value();
}

// The text the log and the box show of a socket failure.
std::string Text(const Failure& failure) {
    return FailureText(failure);
}

// A connected ProbeHttpSocket with its receive buffer.
struct Client {
    ProbeHttpSocket socket;
    explicit Client(const Peer& peer, const Timeouts& timeouts = TestTimeouts())
        : socket(timeouts) {
        socket.AttachReceiveBuffer(std::make_unique<char[]>(ProbeHttpSocket::kReceiveBufferSize));
        EXPECT_FALSE(socket.Create());
        EXPECT_FALSE(socket.Connect(peer.address()));
    }
    ~Client() { EXPECT_FALSE(socket.Close()); }
};

// ---------------------------------------------------------------- addresses

TEST(IsNumericAddress, Table) {
    struct Case {
        const char* host;
        bool numeric;
    } cases[] = {
        {"192.0.2.10", true},
        {"127.0.0.1", true},
        {"", true},             // no tokens at all
        {"1..2.3", true},       // empty groups are skipped
        {"192.0.2.10.", true},  // trailing dot
        {".192.0.2.10", true},  // leading dot
        {"...", true},
        {"256.0.0.1", true},  // values are not checked
        {"999.999.999.999", true},
        {"10.1.2", true},  // three groups
        {"7", true},       // one group
        {"012", true},
        {"1.2.3.4.5", false},  // a fifth group
        {"1.2.3.4..5", false},
        {"1234.0.0.1", false},  // four digits
        {"1.2.3.1234", false},
        {"0001", false},
        {"www.example.com", false},
        {"1.2.3.a", false},
        {"1a.2.3.4", false},
        {"1.2.3.4 ", false},  // a blank is not a digit
        {"-1.2.3.4", false},
        {"1.2.3.\xb9", false},  // a byte above 127 is not a digit
        {"localhost", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNumericAddress(c.host), c.numeric) << '"' << c.host << '"';
    }
}

TEST(ResolveAddress, NumericTextGivesAddressAndLowPortBits) {
    const Result<sockaddr_in> resolved = ProbeSocket::ResolveAddress("127.0.0.1", 0x12345);
    ASSERT_TRUE(resolved);
    const sockaddr_in& a = resolved.value();
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.sin_port), 0x2345);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0x7f000001u);
    const unsigned char zero[sizeof a.sin_zero] = {};
    EXPECT_EQ(std::memcmp(a.sin_zero, zero, sizeof zero), 0);
}

// ---------------------------------------------------------------- error texts

TEST(FailureText, Forms) {
    // Without a message, a number in the table: its short text, the
    // location, the detail block with its long text.
    const Failure refused =
        SocketFailure(FailureReader::kProbes, WSAECONNREFUSED, "connect", {kVmSocketUnit, 7});
    const SocketErrorRow* row = FindSocketError(10061);
    EXPECT_EQ(
        FailureText(refused),
        std::string("Connection refused. (vmsocket:7)\n[Error Detail]\n") + row->longText + "\n");
    EXPECT_TRUE(std::regex_match(
        FailureText(SocketFailure(FailureReader::kProbes, WSAEMSGSIZE, "recv", {kVmSocketUnit, 3})),
        TableMessage("Message too long.")));

    // With a message: the message and the location only, the number still kept.
    const Failure timedOut = SocketFailure(FailureReader::kProbes, WSAETIMEDOUT, "recv",
                                           {kVmSocketUnit, 42}, "recv timout at X");
    EXPECT_EQ(FailureText(timedOut), "recv timout at X (vmsocket:42)\n");
    EXPECT_EQ(timedOut.socketError, 10060);

    // A number outside the table: empty texts, same frame.
    EXPECT_EQ(
        FailureText(SocketFailure(FailureReader::kProbes, 10062, "connect", {kVmSocketUnit, 1234})),
        " (vmsocket:1234)\n[Error Detail]\n\n");

    // The probes' own unit, and a library's text without a location.
    EXPECT_EQ(FailureText(ProbeFailure(FailureKind::kProtocol, "recv", 113, "No data read")),
              "No data read (VemoCheckerDoc:113)\n");
    Failure library;
    library.message = "error:0A000126:SSL routines::unexpected eof while reading";
    EXPECT_EQ(FailureText(library), library.message);
}

TEST(ProbeErrorText, IsCutToFit) {
    const Failure failure =
        SocketFailure(FailureReader::kProbes, 0, "op", {kVmSocketUnit, 5}, "abcdefghij");
    const std::string full = "abcdefghij (vmsocket:5)\n";
    struct Case {
        size_t size;
        std::string expected;
    } cases[] = {
        {1, ""},
        {2, "a"},
        {8, "abcdefg"},
        {full.size(), full.substr(0, full.size() - 1)},
        {full.size() + 1, full},
        {1024, full},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProbeErrorText(failure, c.size), c.expected) << c.size;
    }
}

// ---------------------------------------------------------------- handle life

TEST(ProbeSocket, CreateCloseAndNoDescriptor) {
    ProbeSocket s(TestTimeouts());
    EXPECT_EQ(s.descriptor(), -1);
    EXPECT_FALSE(s.Close());  // nothing to close
    EXPECT_FALSE(s.Create());
    EXPECT_GE(s.descriptor(), 0);
    EXPECT_FALSE(s.Close());
    EXPECT_EQ(s.descriptor(), -1);
    EXPECT_FALSE(s.Close());
}

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) >= 0;
}

// The socket owns its descriptor: it goes with the socket, and a move
// hands it over without closing it.
TEST(ProbeSocket, OwnsItsDescriptor) {
    int fd = -1;
    {
        ProbeSocket s(TestTimeouts());
        ASSERT_FALSE(s.Create());
        fd = s.descriptor();
        ProbeSocket moved(std::move(s));
        EXPECT_EQ(s.descriptor(), -1);
        EXPECT_EQ(moved.descriptor(), fd);
        EXPECT_TRUE(IsOpen(fd));

        ProbeSocket other(TestTimeouts());
        ASSERT_FALSE(other.Create());
        const int otherFd = other.descriptor();
        other = std::move(moved);  // its own descriptor is closed first
        EXPECT_EQ(other.descriptor(), fd);
        EXPECT_FALSE(IsOpen(otherFd));
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd)) << "closed when the socket went";
}

TEST(ProbeSocket, FailedCreateLeavesNoDescriptor) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    ProbeSocket s(TestTimeouts());
    // The sanitizer's type check needs descriptors the first time it sees a
    // type; let it see the socket while there are some.
    EXPECT_FALSE(s.Close());
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);  // every descriptor is taken
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const Status created = s.Create();
    ::setrlimit(RLIMIT_NOFILE, &old);
    const Failure e = FailureOf(created);
    EXPECT_EQ(e.socketError, WSAEMFILE);
    EXPECT_EQ(e.systemError, EMFILE);
    EXPECT_EQ(e.operation, "socket");
    EXPECT_TRUE(std::regex_match(Text(e), TableMessage("Too many open sockets."))) << Text(e);
    EXPECT_EQ(s.descriptor(), -1);
    EXPECT_FALSE(s.Close());
}

// The descriptor is released by a failing close too, so it must not be
// closed a second time (it may belong to someone else by then).
TEST(ProbeSocket, FailedCloseForgetsTheDescriptor) {
    ProbeSocket s(TestTimeouts());
    EXPECT_FALSE(s.Create());
    ::close(s.descriptor());  // behind its back
    const Failure e = FailureOf(s.Close());
    EXPECT_EQ(e.socketError, SocketErrorFromErrno(EBADF));
    EXPECT_EQ(e.systemError, EBADF);
    EXPECT_EQ(e.site.line, 130u);
    EXPECT_EQ(s.descriptor(), -1);
    EXPECT_FALSE(s.Close());
}

// Without a socket nothing touches any descriptor.
TEST(ProbeSocket, OperationsWithoutSocketFailAsNotASocket) {
    ProbeHttpSocket s(TestTimeouts());
    s.AttachReceiveBuffer(std::make_unique<char[]>(ProbeHttpSocket::kReceiveBufferSize));
    char buf[16];
    const auto start = Clock::now();
    for (const Failure& e : {
             FailureOf(s.Connect(PeerAddress("127.0.0.1", 9))),
             FailureOf(s.Send("x", 1)),
             FailureOf(s.Receive(buf, sizeof buf)),
         }) {
        EXPECT_EQ(e.socketError, WSAENOTSOCK);
        EXPECT_TRUE(std::regex_match(Text(e), TableMessage("Socket operation on nonsocket.")));
    }
    EXPECT_LT(SecondsSince(start), 1.0);
}

TEST(ProbeSocket, ConnectRefused) {
    RefusingPort port;
    ProbeSocket s(TestTimeouts());
    EXPECT_FALSE(s.Create());
    const Failure e = FailureOf(s.Connect(PeerAddress("127.0.0.1", port.port())));
    EXPECT_GE(s.descriptor(), 0) << "a failed connect leaves the socket open";
    EXPECT_FALSE(s.Close());
    EXPECT_EQ(e.socketError, WSAECONNREFUSED);
    EXPECT_EQ(e.kind, FailureKind::kNetwork);
    EXPECT_EQ(e.operation, "connect");
    EXPECT_TRUE(std::regex_match(Text(e), TableMessage("Connection refused."))) << Text(e);
}

// ---------------------------------------------------------------- readers

TEST(ProbeHttpSocket, LineSplitOverTwoReceives) {
    Peer peer(
        {Peer::Send("HTTP/1.0 200 OK"), Peer::Pause(300), Peer::Send("\r\nrest"), Peer::Close()});
    Client c(peer);
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1, '#');
    EXPECT_EQ(Value(c.socket.ReceiveLine(out.data())), 17);
    EXPECT_EQ(std::string(out.data()), "HTTP/1.0 200 OK\r\n");
    // Whatever followed the line feed stays for the next reader.
    char rest[64];
    EXPECT_EQ(Value(c.socket.ReceiveRest(rest, sizeof rest)), 4);
    EXPECT_EQ(std::string(rest, 4), "rest");
}

TEST(ProbeHttpSocket, TwoLinesInOneReceiveNeedNoSecondReceive) {
    // The peer stays silent after the two lines: a second receive would wait
    // its full time.
    Peer peer({Peer::Send("first\r\nsecond\n"), Peer::Hold()});
    Client c(peer);
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1);
    const auto start = Clock::now();
    EXPECT_EQ(Value(c.socket.ReceiveLine(out.data())), 7);
    EXPECT_EQ(std::string(out.data()), "first\r\n");
    EXPECT_EQ(Value(c.socket.ReceiveLine(out.data())), 7);
    EXPECT_EQ(std::string(out.data()), "second\n");
    EXPECT_EQ(c.socket.BufferedCount(), 0);
    EXPECT_LT(SecondsSince(start), 2.0);
}

TEST(ProbeHttpSocket, LineLongerThanTheBufferFailsAtOnce) {
    // Exactly a buffer's worth without a line feed, then silence: no wait for
    // more data.
    Peer peer(
        {Peer::Send(std::string(ProbeHttpSocket::kReceiveBufferSize, 'a') + "more"), Peer::Hold()});
    Client c(peer);
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1);
    const auto start = Clock::now();
    const Failure e = FailureOf(c.socket.ReceiveLine(out.data()));
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(e.socketError, WSAEMSGSIZE);
    EXPECT_EQ(e.kind, FailureKind::kProtocol);
    EXPECT_EQ(Text(e).substr(0, 32), "Message too long. (vmsocket:200)") << Text(e);
}

TEST(ProbeHttpSocket, LineOfExactlyTheBufferSizeIsHandedOut) {
    const std::string line = std::string(ProbeHttpSocket::kReceiveBufferSize - 1, 'b') + "\n";
    Peer peer({Peer::Send(line + "x\n"), Peer::Close()});
    Client c(peer);
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 2, '#');
    EXPECT_EQ(Value(c.socket.ReceiveLine(out.data())), ProbeHttpSocket::kReceiveBufferSize);
    EXPECT_EQ(std::string(out.data()), line);
    EXPECT_EQ(out[ProbeHttpSocket::kReceiveBufferSize + 1], '#');
    EXPECT_EQ(Value(c.socket.ReceiveLine(out.data())), 2);
}

TEST(ProbeHttpSocket, PeerThatClosesAtOnce) {
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1);
    {
        Peer peer({Peer::Close()});
        Client c(peer);
        EXPECT_EQ(Value(c.socket.Receive(out.data(), 16)), 0);
    }
    {
        // Said as what it is, not as an error left by something earlier,
        // nor without words.
        Peer peer({Peer::Close()});
        Client c(peer);
        const Failure e = FailureOf(c.socket.ReceiveLine(out.data()));
        EXPECT_EQ(e.socketError, WSAEDISCON);
        EXPECT_TRUE(std::regex_match(Text(e), TableMessage("Graceful shutdown in progress.")))
            << Text(e);
    }
    {
        Peer peer({Peer::Close()});
        Client c(peer);
        EXPECT_EQ(Value(c.socket.ReceiveRest(out.data(), 100)), 0);
    }
    {
        // A partial line, then the close: the line is lost, the reader fails.
        Peer peer({Peer::Send("no line feed"), Peer::Close()});
        Client c(peer);
        EXPECT_EQ(FailureOf(c.socket.ReceiveLine(out.data())).socketError, WSAEDISCON);
    }
}

TEST(ProbeHttpSocket, ReceiveRestStopsAtCapacity) {
    const std::string body(10000, 'z');
    Peer peer({Peer::Send("h\n" + body), Peer::Hold()});
    Client c(peer);
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1);
    ASSERT_EQ(Value(c.socket.ReceiveLine(out.data())), 2);
    // The peer still holds the connection open: stopping at capacity must not
    // wait for its close.
    std::vector<char> rest(6000, '#');
    const auto start = Clock::now();
    EXPECT_EQ(Value(c.socket.ReceiveRest(rest.data(), 5000)), 5000);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(std::string(rest.data(), 5000), body.substr(0, 5000));
    EXPECT_EQ(rest[5000], '#');
}

TEST(ProbeHttpSocket, ReceiveRestIntoLessRoomThanIsBuffered) {
    Peer peer({Peer::Send("h\nabcdef"), Peer::Close()});
    Client c(peer);
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1);
    ASSERT_EQ(Value(c.socket.ReceiveLine(out.data())), 2);
    char small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(Value(c.socket.ReceiveRest(small, 3)), 3);
    EXPECT_EQ(small[3], '#');
    char rest[16];
    EXPECT_EQ(Value(c.socket.ReceiveRest(rest, sizeof rest)), 3);
    EXPECT_EQ(std::string(small, 3) + std::string(rest, 3), "abcdef");
}

// All lines of a connection together may take 65,535 bytes: sixteen
// lines of 4,095 and one of 15 fill that exactly; one more line is too much,
// and a server sending header lines without end is cut off there.
TEST(ProbeHttpSocket, LinesBeyondTheirLimitFailAsMessageTooLong) {
    const std::string line = std::string(4094, 'h') + "\n";
    std::string lines;
    for (int i = 0; i < 16; ++i) {
        lines += line;
    }
    lines += std::string(13, 'l') + "\r\n";
    Peer peer({Peer::Send(lines + "x\n" + line + line), Peer::Hold()});
    Client c(peer);
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1);
    int total = 0;
    for (int i = 0; i < 17; ++i) {
        total += Value(c.socket.ReceiveLine(out.data()));
    }
    EXPECT_EQ(total, ProbeHttpSocket::kLinesLimit);
    const auto start = Clock::now();
    const Failure e = FailureOf(c.socket.ReceiveLine(out.data()));
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(e.socketError, WSAEMSGSIZE);
    // The location tells the endless header from the one overlong line.
    EXPECT_EQ(Text(e).substr(0, 32), "Message too long. (vmsocket:215)") << Text(e);
}

// Once the answer has started, a socket gives up when the response time is
// used up, whether the peer is silent or trickles a byte in time for every
// wait.
TEST(ProbeSocket, ResponseTimeEndsSilenceAndTrickle) {
    std::vector<Peer::Step> trickle;
    for (int i = 0; i < 40; ++i) {
        trickle.push_back(Peer::Send("h"));
        trickle.push_back(Peer::Pause(50));
    }
    trickle.push_back(Peer::Hold());
    for (const auto& script : {std::vector<Peer::Step>{Peer::Hold()}, trickle}) {
        Peer peer(script);
        Client c(peer, TestTimeoutsWith(&Timeouts::response, Milliseconds(400)));
        char buf[16];
        const auto start = Clock::now();
        c.socket.StartResponse();
        Result<int> received = 0;
        while (received) {
            received = c.socket.Receive(buf, sizeof buf);
        }
        const Failure e = received.failure();
        const double waited = SecondsSince(start);
        EXPECT_GE(waited, 0.39);
        EXPECT_LT(waited, 2.0);
        EXPECT_EQ(e.socketError, WSAETIMEDOUT);
        EXPECT_EQ(e.kind, FailureKind::kTimeout);
        EXPECT_EQ(Text(e), "recv timout at CVmSocket::Receive (vmsocket:157)\n");
    }
}

// ---------------------------------------------------------------- waits

// The answer's time is not started: only the receive wait ends the silence.
TEST(ProbeSocket, ReceiveTimesOutAfterItsWait) {
    Peer peer({Peer::Hold()});
    Client c(peer, TestTimeoutsWith(&Timeouts::receive, Milliseconds(200)));
    char buf[16];
    const auto start = Clock::now();
    const Failure e = FailureOf(c.socket.Receive(buf, sizeof buf));
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 2.0);
    EXPECT_EQ(e.socketError, WSAETIMEDOUT);
    EXPECT_EQ(Text(e), "recv timout at CVmSocket::Receive (vmsocket:157)\n");
}

TEST(ProbeSocket, SendTimesOutAfterItsWaitWhenThePeerNeverReads) {
    Peer peer({Peer::Hold()});
    Client c(peer, TestTimeoutsWith(&Timeouts::send, Milliseconds(200)));
    // More than the socket buffers can take: a send that waited for room for
    // all of it would never return.
    const std::vector<char> chunk(32 << 20, 'x');
    Clock::time_point lastSend = Clock::now();
    long total = 0;
    Result<int> sent = 0;
    while (sent) {
        total += sent.value();
        lastSend = Clock::now();
        sent = c.socket.Send(chunk.data(), static_cast<int>(chunk.size()));
    }
    const Failure e = sent.failure();
    const double waited = SecondsSince(lastSend);
    EXPECT_GT(total, 0);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 2.0);
    EXPECT_EQ(e.socketError, WSAETIMEDOUT);
    EXPECT_EQ(Text(e), "send timout at CVmSocket::Send (vmsocket:139)\n");
}

// SIGPIPE keeps its default action here (no start-up step), which would end
// this process if a send raised it.
TEST(ProbeSocket, SendToAClosedPeerFailsWithoutSignal) {
    ::signal(SIGPIPE, SIG_DFL);
    Peer peer({Peer::Reset()});
    Client c(peer);
    ASSERT_TRUE(peer.WaitDone());
    const std::vector<char> chunk(4096, 'x');
    auto sendUntilFailed = [&] {
        Result<int> sent = 0;
        for (int i = 0; i < 1000 && sent; ++i) {
            sent = c.socket.Send(chunk.data(), static_cast<int>(chunk.size()));
        }
        return FailureOf(sent);
    };
    // The reset first, then sends on a dead connection (EPIPE underneath).
    EXPECT_EQ(sendUntilFailed().socketError, WSAECONNRESET);
    EXPECT_EQ(sendUntilFailed().socketError, WSAESHUTDOWN);
}

// The readiness wait must work for any descriptor, also above the 1,024 that
// a select set can hold.
TEST(ProbeSocket, WaitsWorkAboveDescriptor1023) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    if (old.rlim_max < 2048) {
        GTEST_SKIP() << "descriptor limit too low";
    }
    rlimit wide = old;
    wide.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &wide), 0);
    std::vector<int> fillers;
    while (fillers.empty() || (fillers.back() >= 0 && fillers.back() < 1100)) {
        fillers.push_back(::open("/dev/null", O_RDONLY));
    }
    ASSERT_GE(fillers.back(), 0);
    {
        Peer peer({Peer::ReadUntil("ping\n"), Peer::Send("pong\n"), Peer::Close()});
        Client c(peer);
        EXPECT_GT(c.socket.descriptor(), 1023);
        EXPECT_EQ(Value(c.socket.Send("ping\n", 5)), 5);
        std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1);
        EXPECT_EQ(Value(c.socket.ReceiveLine(out.data())), 5);
        EXPECT_EQ(std::string(out.data()), "pong\n");
    }
    for (int fd : fillers) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &old);
}

}  // namespace
