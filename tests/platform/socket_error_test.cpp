// The one table of socket failures, row by row: what the log shows of each
// number and how each check sorts it. The two kinds differ for some
// numbers on purpose; both are pinned here.
#include "platform/socket_error.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Pins the socket error table against a hand-written copy of its contents. The first test walks
// both lists by the same index, so order counts as well as content, and takes each number through
// the lookup, the two classifications and the mappings from errno and getaddrinfo codes. The other
// two tests cover what the rows cannot: numbers that must have no row, and system errors that
// share a number or fall back to one. No state passes between the tests.
constexpr FailureKind N = FailureKind::kNetwork;
constexpr FailureKind T = FailureKind::kTimeout;
constexpr FailureKind P = FailureKind::kProtocol;
constexpr FailureKind S = FailureKind::kSystem;

// One expected row. The two error columns are checked in one direction only, from the system's
// code to the number, so a second code that leads to the same number belongs in OtherSystemErrors.
struct Row {
    int number;
    int systemError;    // 0: none
    // The EAI_ codes are negative in glibc, so a code is present when it differs from 0, not when
    // it is above 0.
    int resolverError;  // 0: none
    // The kind for the probes; the next field is the kind for remote access. For 10060 they are
    // kTimeout and kNetwork, for 10049 kSystem and kNetwork.
    FailureKind probes;
    FailureKind remoteAccess;
    // A std::string, so that EXPECT_EQ compares characters and not addresses.
    std::string shortText;
};

// Every row in its order.
const std::vector<Row> kExpected = {
    {10004, EINTR, 0, S, S, "Interrupted function call."},
    {10013, EACCES, 0, S, S, "Permission denied."},
    {10014, EFAULT, 0, S, S, "Bad address."},
    {10022, EINVAL, EAI_SERVICE, S, S, "Invalid argument."},
    {10024, EMFILE, 0, S, S, "Too many open sockets."},
    {10035, EAGAIN, 0, S, S, "Resource temporarily unavailable."},
    {10036, EINPROGRESS, 0, S, S, "Operation now in progress."},
    {10037, EALREADY, 0, S, S, "Operation already in progress."},
    {10038, ENOTSOCK, 0, S, S, "Socket operation on nonsocket."},
    {10039, EDESTADDRREQ, 0, S, S, "Destination address required."},
    {10040, EMSGSIZE, 0, P, S, "Message too long."},
    {10041, EPROTOTYPE, 0, S, S, "Protocol wrong type for socket."},
    {10042, ENOPROTOOPT, 0, S, S, "Bad protocol option."},
    {10043, EPROTONOSUPPORT, 0, S, S, "Protocol not supported."},
    {10044, ESOCKTNOSUPPORT, EAI_SOCKTYPE, S, S, "Socket type not supported."},
    {10045, EOPNOTSUPP, 0, S, S, "Operation not supported."},
    {10046, EPFNOSUPPORT, 0, S, S, "Protocol family not supported."},
    {10047, EAFNOSUPPORT, EAI_FAMILY, S, S, "Address family not supported by protocol family."},
    {10048, EADDRINUSE, 0, S, S, "Address already in use."},
    {10049, EADDRNOTAVAIL, 0, S, N, "Cannot assign requested address."},
    {10050, ENETDOWN, 0, N, S, "Network is down."},
    {10051, ENETUNREACH, 0, N, N, "Network is unreachable."},
    {10052, ENETRESET, 0, N, S, "Network dropped connection on reset."},
    {10053, ECONNABORTED, 0, N, N, "Software caused connection abort."},
    {10054, ECONNRESET, 0, N, N, "Connection reset by peer."},
    {10055, ENOBUFS, EAI_MEMORY, S, S, "No buffer space available."},
    {10056, EISCONN, 0, S, S, "Socket is already connected."},
    {10057, ENOTCONN, 0, S, S, "Socket is not connected."},
    {10058, ESHUTDOWN, 0, N, S, "Cannot send after socket shutdown."},
    {10060, ETIMEDOUT, 0, T, N, "Connection timed out."},
    {10061, ECONNREFUSED, 0, N, N, "Connection refused."},
    {10064, EHOSTDOWN, 0, N, S, "Host is down."},
    {10065, EHOSTUNREACH, 0, N, N, "No route to host."},
    {10067, 0, 0, S, S, "Too many processes."},
    {10101, 0, 0, P, S, "Graceful shutdown in progress."},
    {10109, 0, 0, S, S, "Class type not found."},
    {11001, 0, EAI_NONAME, N, N, "Host not found."},
    {11002, 0, EAI_AGAIN, N, S, "Nonauthoritative host not found."},
    {11003, 0, EAI_FAIL, N, S, "This is a nonrecoverable error."},
    {11004, 0, EAI_NODATA, N, S, "Valid name, no data record of requested type."},
    {6, 0, 0, S, S, "Specified event object handle is invalid."},
    {87, 0, 0, S, S, "One or more parameters are invalid."},
    {996, 0, 0, S, S, "Overlapped I/O event object not in signaled state."},
    {997, 0, 0, S, S, "Overlapped operations will complete later."},
    {8, 0, 0, S, S, "Insufficient memory available."},
    {995, 0, 0, S, S, "Overlapped operation aborted."},
    {10104, 0, 0, S, S, "Invalid procedure table from service provider."},
    {10105, 0, 0, S, S, "Invalid service provider version number."},
    {10106, 0, 0, S, S, "Unable to initialize a service provider."},
    {10107, 0, 0, S, S, "System call failure."},
};

TEST(SocketErrorTable, EachRowInItsOrder) {
    const auto table = SocketErrorTable();
    // Fatal on purpose: with more rows than expected, the loop would index past the end of
    // kExpected.
    ASSERT_EQ(table.size(), kExpected.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const SocketErrorRow& row = table[i];
        const Row& want = kExpected[i];
        SCOPED_TRACE(want.number);
        EXPECT_EQ(row.number, want.number);
        EXPECT_EQ(row.shortText, want.shortText);
        // The long texts are not repeated here, only their form is held: 34 to 800 bytes, both
        // ends allowed, and no line break.
        const size_t n = std::strlen(row.longText);
        EXPECT_GE(n, 34u);
        EXPECT_LE(n, 800u);
        EXPECT_EQ(std::strchr(row.longText, '\n'), nullptr) << "one paragraph";
        // Compares addresses, so the lookup must return the table's own row and not a copy. A
        // number listed twice would fail here for one of its two rows.
        EXPECT_EQ(FindSocketError(want.number), &row);

        // What each check makes of the number.
        EXPECT_EQ(SocketFailureKind(want.number, FailureReader::kProbes), want.probes);
        EXPECT_EQ(SocketFailureKind(want.number, FailureReader::kRemoteAccess), want.remoteAccess);
        // The full failure must carry the same kind as the bare classification above. The
        // operation and the {"u", 1} argument are only filler, as nothing here looks at them.
        EXPECT_EQ(SocketFailure(FailureReader::kProbes, want.number, "op", {"u", 1}).kind,
                  want.probes);
        EXPECT_EQ(SocketFailure(FailureReader::kRemoteAccess, want.number, "op", {"u", 1}).kind,
                  want.remoteAccess);

        // The system's errors that stand for it.
        if (want.systemError != 0) {
            EXPECT_EQ(SocketErrorFromErrno(want.systemError), want.number);
        }
        if (want.resolverError != 0) {
            // The 0 is the errno that goes with the resolver's code. It matters for EAI_SYSTEM,
            // which no row uses; the last test covers that.
            EXPECT_EQ(SocketErrorFromGai(want.resolverError, 0), want.number);
        }
    }
}

// Numbers outside the table have no texts, and both checks take them as
// the system's failures.
TEST(SocketErrorTable, NumbersOutsideHaveNoRow) {
    // Apart from 0 and 20009, these lie in gaps between rows, such as 10059 between 10058 and
    // 10060, so a lookup that settled for a neighbour would be caught.
    for (int number : {0, 10059, 10062, 10063, 10066, 10068, 10069, 10070, 10071, 20009}) {
        EXPECT_EQ(FindSocketError(number), nullptr) << number;
        EXPECT_EQ(SocketFailureKind(number, FailureReader::kProbes), S) << number;
        EXPECT_EQ(SocketFailureKind(number, FailureReader::kRemoteAccess), S) << number;
    }
}

// The system's errors that have no row of their own.
TEST(SocketErrorTable, OtherSystemErrors) {
    EXPECT_EQ(SocketErrorFromErrno(0), 0);
    // On Linux EWOULDBLOCK and EAGAIN are the same value, so this must agree with row 10035.
    EXPECT_EQ(SocketErrorFromErrno(EWOULDBLOCK), WSAEWOULDBLOCK);
    // Shares 10058 with ESHUTDOWN, whose row names only that one errno.
    EXPECT_EQ(SocketErrorFromErrno(EPIPE), WSAESHUTDOWN);
    // An errno without a counterpart is kept as an offset from the base, so different ones stay
    // distinct in the result.
    EXPECT_EQ(SocketErrorFromErrno(EBADF), WSA_ERRNO_BASE + EBADF);
    EXPECT_EQ(SocketErrorFromErrno(EIO), WSA_ERRNO_BASE + EIO);

    EXPECT_EQ(SocketErrorFromGai(0, 0), 0);
    EXPECT_EQ(SocketErrorFromGai(EAI_ADDRFAMILY, 0), WSANO_DATA);
    // EAI_SYSTEM says that the real cause is in errno, so the second argument decides and gives
    // 10061.
    EXPECT_EQ(SocketErrorFromGai(EAI_SYSTEM, ECONNREFUSED), WSAECONNREFUSED);
    // With no errno to go by, the result must still be a failure. Passing the 0 through
    // SocketErrorFromErrno would give 0, which reads as success.
    EXPECT_EQ(SocketErrorFromGai(EAI_SYSTEM, 0), WSANO_RECOVERY);
    EXPECT_EQ(SocketErrorFromGai(EAI_BADFLAGS, 0), WSANO_RECOVERY);
}

}  // namespace
