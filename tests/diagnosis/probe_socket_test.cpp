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

TEST(SocketErrorTable, RowsInTheirOrderWithTheirShortTexts) {
    const std::vector<std::pair<int, std::string>> expected = {
        {10004, "Interrupted function call."},
        {10013, "Permission denied."},
        {10014, "Bad address."},
        {10022, "Invalid argument."},
        {10024, "Too many open sockets."},
        {10035, "Resource temporarily unavailable."},
        {10036, "Operation now in progress."},
        {10037, "Operation already in progress."},
        {10038, "Socket operation on nonsocket."},
        {10039, "Destination address required."},
        {10040, "Message too long."},
        {10041, "Protocol wrong type for socket."},
        {10042, "Bad protocol option."},
        {10043, "Protocol not supported."},
        {10044, "Socket type not supported."},
        {10045, "Operation not supported."},
        {10046, "Protocol family not supported."},
        {10047, "Address family not supported by protocol family."},
        {10048, "Address already in use."},
        {10049, "Cannot assign requested address."},
        {10050, "Network is down."},
        {10051, "Network is unreachable."},
        {10052, "Network dropped connection on reset."},
        {10053, "Software caused connection abort."},
        {10054, "Connection reset by peer."},
        {10055, "No buffer space available."},
        {10056, "Socket is already connected."},
        {10057, "Socket is not connected."},
        {10058, "Cannot send after socket shutdown."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {10064, "Host is down."},
        {10065, "No route to host."},
        {10067, "Too many processes."},
        {10101, "Graceful shutdown in progress."},
        {10109, "Class type not found."},
        {11001, "Host not found."},
        {11002, "Nonauthoritative host not found."},
        {11003, "This is a nonrecoverable error."},
        {11004, "Valid name, no data record of requested type."},
        {6, "Specified event object handle is invalid."},
        {87, "One or more parameters are invalid."},
        {996, "Overlapped I/O event object not in signaled state."},
        {997, "Overlapped operations will complete later."},
        {8, "Insufficient memory available."},
        {995, "Overlapped operation aborted."},
        {10104, "Invalid procedure table from service provider."},
        {10105, "Invalid service provider version number."},
        {10106, "Unable to initialize a service provider."},
        {10107, "System call failure."},
    };
    std::vector<std::pair<int, std::string>> actual;
    for (const SocketErrorText& row : SocketErrorTable()) {
        actual.emplace_back(row.code, row.shortText);
        const size_t n = std::strlen(row.longText);
        EXPECT_GE(n, 34u) << row.code;
        EXPECT_LE(n, 800u) << row.code;
        EXPECT_EQ(std::strchr(row.longText, '\n'), nullptr) << row.code << ": one paragraph";
    }
    EXPECT_EQ(actual, expected);
}

TEST(SocketErrorTable, CodesOutsideHaveNoRow) {
    for (int code : {0, 10059, 10062, 10063, 10066, 10068, 10069, 10070, 10071, 20009}) {
        EXPECT_EQ(FindSocketErrorText(code), nullptr) << code;
    }
    ASSERT_NE(FindSocketErrorText(10061), nullptr);
    EXPECT_STREQ(FindSocketErrorText(10061)->shortText, "Connection refused.");
}

TEST(FailureText, Forms) {
    // Without a message, a number in the table: its short text, the
    // location, the detail block with its long text.
    const Failure refused = SocketFailure(WSAECONNREFUSED, "connect", {kVmSocketUnit, 7});
    const SocketErrorText* row = FindSocketErrorText(10061);
    EXPECT_EQ(
        FailureText(refused),
        std::string("Connection refused. (vmsocket:7)\n[Error Detail]\n") + row->longText + "\n");
    EXPECT_TRUE(
        std::regex_match(FailureText(SocketFailure(WSAEMSGSIZE, "recv", {kVmSocketUnit, 3})),
                         TableMessage("Message too long.")));

    // With a message: the message and the location only, the number still kept.
    const Failure timedOut =
        SocketFailure(WSAETIMEDOUT, "recv", {kVmSocketUnit, 42}, "recv timout at X");
    EXPECT_EQ(FailureText(timedOut), "recv timout at X (vmsocket:42)\n");
    EXPECT_EQ(timedOut.socketError, 10060);

    // A number outside the table: empty texts, same frame.
    EXPECT_EQ(FailureText(SocketFailure(10062, "connect", {kVmSocketUnit, 1234})),
              " (vmsocket:1234)\n[Error Detail]\n\n");

    // The probes' own unit, and a library's text without a location.
    EXPECT_EQ(FailureText(ProbeFailure(FailureKind::kProtocol, "recv", 113, "No data read")),
              "No data read (VemoCheckerDoc:113)\n");
    Failure library;
    library.message = "error:0A000126:SSL routines::unexpected eof while reading";
    EXPECT_EQ(FailureText(library), library.message);
}

// The kind of a socket failure follows from its number.
TEST(SocketFailure, KindOfTheNumber) {
    const std::pair<int, FailureKind> cases[] = {
        {WSAETIMEDOUT, FailureKind::kTimeout},      {WSAECONNREFUSED, FailureKind::kNetwork},
        {WSAECONNRESET, FailureKind::kNetwork},     {WSAEHOSTUNREACH, FailureKind::kNetwork},
        {WSAHOST_NOT_FOUND, FailureKind::kNetwork}, {WSANO_DATA, FailureKind::kNetwork},
        {WSAEMSGSIZE, FailureKind::kProtocol},      {WSAEDISCON, FailureKind::kProtocol},
        {WSAENOTSOCK, FailureKind::kSystem},        {WSAEMFILE, FailureKind::kSystem},
        {WSA_ERRNO_BASE + 5, FailureKind::kSystem},
    };
    for (const auto& [number, kind] : cases) {
        EXPECT_EQ(SocketFailure(number, "op", {kVmSocketUnit, 1}).kind, kind) << number;
    }
}

TEST(ProbeErrorText, IsCutToFit) {
    const Failure failure = SocketFailure(0, "op", {kVmSocketUnit, 5}, "abcdefghij");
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

TEST(ProbeSocket, CreateCloseAndHandleZero) {
    ProbeSocket s(TestTimeouts());
    EXPECT_EQ(s.GetHandle(), 0);
    EXPECT_FALSE(s.Close());  // nothing to close
    EXPECT_FALSE(s.Create());
    EXPECT_GT(s.GetHandle(), 0);
    EXPECT_FALSE(s.Close());
    EXPECT_EQ(s.GetHandle(), 0);
    EXPECT_FALSE(s.Close());
}

TEST(ProbeSocket, NeverKeepsDescriptorZero) {
    const int saved = ::fcntl(0, F_GETFD) >= 0 ? ::dup(0) : -1;
    ::close(0);  // the next descriptor handed out is 0
    ProbeSocket s(TestTimeouts());
    EXPECT_FALSE(s.Create());
    const int handle = s.GetHandle();
    const bool zeroFree = ::fcntl(0, F_GETFD) < 0;
    EXPECT_FALSE(s.Close());
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    }
    EXPECT_GT(handle, 0);
    EXPECT_TRUE(zeroFree) << "descriptor 0 left open";
}

TEST(ProbeSocket, FailedCreateLeavesHandleZero) {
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
    EXPECT_EQ(s.GetHandle(), 0);
    EXPECT_FALSE(s.Close());
}

// The descriptor is released by a failing close too, so it must not be
// closed a second time (it may belong to someone else by then).
TEST(ProbeSocket, FailedCloseForgetsTheHandle) {
    ProbeSocket s(TestTimeouts());
    EXPECT_FALSE(s.Create());
    ::close(s.GetHandle());  // behind its back
    const Failure e = FailureOf(s.Close());
    EXPECT_EQ(e.socketError, SocketErrorFromErrno(EBADF));
    EXPECT_EQ(e.systemError, EBADF);
    EXPECT_EQ(e.site.line, 130u);
    EXPECT_EQ(s.GetHandle(), 0);
    EXPECT_FALSE(s.Close());
}

// Handle 0 is "no socket": nothing may touch descriptor 0 (standard input).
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
    EXPECT_GT(s.GetHandle(), 0) << "a failed connect leaves the socket open";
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
        EXPECT_GT(c.socket.GetHandle(), 1023);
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
