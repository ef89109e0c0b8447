// The one table of socket failures: from the system's error (errno, a
// getaddrinfo result) to the number the log and the box show, its short and
// long text, and the kind of failure it is to the probes and to the
// remote-access check. The order is fixed (look-ups take the first match).
// OBSERVABLE: the log, the box and the remote-access texts show the numbers
// and texts byte for byte, typos included; both kinds decide results the
// JSON and the log show (the two checks have always sorted some numbers
// differently, and each keeps its own sorting).
#include "platform/socket_error.h"

#include <netdb.h>

#include <cerrno>
#include <iterator>

namespace {

// Short names that keep each row on one line. kTimeout and kProtocol occur in the probes' column
// alone; the remote-access column holds just kNetwork and kSystem.
constexpr FailureKind kNetwork = FailureKind::kNetwork;
constexpr FailureKind kTimeout = FailureKind::kTimeout;
constexpr FailureKind kProtocol = FailureKind::kProtocol;
constexpr FailureKind kSystem = FailureKind::kSystem;
// Marks an empty cell in the errno and the getaddrinfo column alike. A search for 0 would hit the
// first empty cell (10067 by errno, 10004 by getaddrinfo result), so both conversions return early
// on 0, which means success to them.
constexpr int kNone = 0;  // no system error stands for the number

#ifndef EAI_NODATA
// Where the C library lacks EAI_NODATA, row 11004 takes EAI_ADDRFAMILY itself. The result is the
// same, since kAliases maps that value to 11004 too; the row is then found before the alias.
#define EAI_NODATA EAI_ADDRFAMILY
#endif

// Columns: number, errno, getaddrinfo result, the probes' kind, the
// remote-access check's kind, short text, long text.
// A row a line.
// clang-format off
constexpr SocketErrorRow kRows[] = {
    {10004, EINTR, kNone, kSystem, kSystem, "Interrupted function call.", "A blocking socket call was cut short before it could finish, typically because the operation was cancelled or a signal arrived while the thread was waiting. Repeating the call usually succeeds."},
    {10013, EACCES, kNone, kSystem, kSystem, "Permission denied.", "The system refused to let the socket be used in the way requested, for example sending to a broadcast address without the right to do so, binding an address that another program holds exclusively, or a local security policy blocking the access."},
    {10014, EFAULT, kNone, kSystem, kSystem, "Bad address.", "An address handed to the socket call was not usable: it pointed outside the memory of the process, or the address structure was shorter than the call needs."},
    {10022, EINVAL, EAI_SERVICE, kSystem, kSystem, "Invalid argument.", "An argument of the socket call was not acceptable, or the socket was not in a state that allows the call, such as listening on a socket that was never bound to an address."},
    {10024, EMFILE, kNone, kSystem, kSystem, "Too many open sockets.", "No more socket handles are available to the program or to the system. Some sockets must be closed before new ones can be opened."},
    {10035, EAGAIN, kNone, kSystem, kSystem, "Resource temporarily unavailable.", "A non-blocking operation could not be completed at once, for example a receive with no data waiting or a send while the send buffer is full. This is a normal condition and the call should be made again later."},
    {10036, EINPROGRESS, kNone, kSystem, kSystem, "Operation now in progress.", "A blocking operation is still running, and the socket layer does not accept another one until that operation has finished."},
    {10037, EALREADY, kNone, kSystem, kSystem, "Operation already in progress.", "An operation was started on a non-blocking socket that already has the same kind of operation under way, such as a second connect before the first has completed."},
    {10038, ENOTSOCK, kNone, kSystem, kSystem, "Socket operation on nonsocket.", "The handle given to the socket call is not a socket: either it never was one or it has already been closed."},
    {10039, EDESTADDRREQ, kNone, kSystem, kSystem, "Destination address required.", "The call needs an address to send to or to connect to, and no such address was supplied."},
    {10040, EMSGSIZE, kNone, kProtocol, kSystem, "Message too long.", "A datagram was bigger than the protocol allows or bigger than the buffer given to receive it, so it was not sent or its excess part was dropped."},
    {10041, EPROTOTYPE, kNone, kSystem, kSystem, "Protocol wrong type for socket.", "The protocol asked for cannot work with the kind of socket asked for, for example a datagram protocol combined with a stream socket."},
    {10042, ENOPROTOOPT, kNone, kSystem, kSystem, "Bad protocol option.", "A socket option or option level that is unknown, unsupported or invalid was used when reading or changing the options of a socket."},
    {10043, EPROTONOSUPPORT, kNone, kSystem, kSystem, "Protocol not supported.", "The protocol asked for is not installed on this computer or cannot be used in its current configuration."},
    {10044, ESOCKTNOSUPPORT, EAI_SOCKTYPE, kSystem, kSystem, "Socket type not supported.", "This address family has no support for the type of socket asked for, for instance a raw socket where raw sockets are not available."},
    {10045, EOPNOTSUPP, kNone, kSystem, kSystem, "Operation not supported.", "The operation cannot be done on this kind of socket, for example accepting connections on a datagram socket, which has no connections."},
    {10046, EPFNOSUPPORT, kNone, kSystem, kSystem, "Protocol family not supported.", "The protocol family asked for has not been set up on this system, or no implementation of it is present."},
    {10047, EAFNOSUPPORT, EAI_FAMILY, kSystem, kSystem, "Address family not supported by protocol family.", "The address belongs to an address family that the protocol of this socket cannot handle, for example an IPv6 address given to an IPv4 socket."},
    {10048, EADDRINUSE, kNone, kSystem, kSystem, "Address already in use.", "The local address and port asked for are already bound by another socket; normally each address can be used only once. It often happens when a server restarts while connections of its previous run are still lingering."},
    {10049, EADDRNOTAVAIL, kNone, kSystem, kNetwork, "Cannot assign requested address.", "The address asked for does not make sense in its context: a local address that does not belong to this computer, or a remote address or port of zero when connecting."},
    {10050, ENETDOWN, kNone, kNetwork, kSystem, "Network is down.", "The network subsystem, the network adapter or the local network itself has failed, so no traffic can get through at the moment."},
    {10051, ENETUNREACH, kNone, kNetwork, kNetwork, "Network is unreachable.", "No route leads from this computer to the network of the remote host: the local routing table has no entry that covers the destination."},
    {10052, ENETRESET, kNone, kNetwork, kSystem, "Network dropped connection on reset.", "The connection was broken while an operation was running, because keep-alive checks found a failure or because the network was reset."},
    {10053, ECONNABORTED, kNone, kNetwork, kNetwork, "Software caused connection abort.", "Software on this computer gave up the established connection, typically after a time-out while sending data or after a protocol error, and the connection cannot be used any more."},
    {10054, ECONNRESET, kNone, kNetwork, kNetwork, "Connection reset by peer.", "The remote side closed the connection forcibly, for example because its program ended, its computer restarted or it chose a hard close. Data still on its way is lost."},
    {10055, ENOBUFS, EAI_MEMORY, kSystem, kSystem, "No buffer space available.", "The operation could not be carried out because the system ran short of buffer space or because a queue was full."},
    {10056, EISCONN, kNone, kSystem, kSystem, "Socket is already connected.", "A connect was asked for on a socket that is connected already, or a send with a target address was made on a connected socket."},
    {10057, ENOTCONN, kNone, kSystem, kSystem, "Socket is not connected.", "Data was to be sent or received on a socket that has no connection, or, for a datagram socket, no destination address was given."},
    {10058, ESHUTDOWN, kNone, kNetwork, kSystem, "Cannot send after socket shutdown.", "That direction of the socket was shut down by an earlier call, or the connection has been closed, so no more data can be sent or received on it."},
    {10060, ETIMEDOUT, kNone, kTimeout, kNetwork, "Connection timed out.", "The remote side did not answer in time: a connection attempt or a transfer got no reply within the allowed period, or an established connection failed because the remote host stopped responding."},
    {10061, ECONNREFUSED, kNone, kNetwork, kNetwork, "Connection refused.", "The remote computer actively turned the connection down, usually because no program is listening on the requested port, or because a firewall answered with a rejection."},
    {10064, EHOSTDOWN, kNone, kNetwork, kSystem, "Host is down.", "The remote host seems to be out of service: it gave no answer, so the operation failed. The network may reach its surroundings but not the host itself."},
    {10065, EHOSTUNREACH, kNone, kNetwork, kNetwork, "No route to host.", "There is no known way from this computer to the remote host, so the operation failed before anything reached it."},
    {10067, kNone, kNone, kSystem, kSystem, "Too many processes.", "The socket implementation limits how many programs may use it at once, and that limit has been reached."},
    {10101, kNone, kNone, kProtocol, kSystem, "Graceful shutdown in progress.", "The remote side has begun an orderly close of the connection, so no further data can be exchanged over it."},
    {10109, kNone, kNone, kSystem, kSystem, "Class type not found.", "The name service that was asked does not know the class of service or the record type that was requested."},
    {11001, kNone, EAI_NONAME, kNetwork, kNetwork, "Host not found.", "The host name is unknown: the name service answered with authority that no such host exists. The spelling of the name and the name server settings are worth checking."},
    {11002, kNone, EAI_AGAIN, kNetwork, kSystem, "Nonauthoritative host not found.", "The name could not be resolved at this time, usually because the name server did not answer or failed for the moment. Trying again later may succeed."},
    {11003, kNone, EAI_FAIL, kNetwork, kSystem, "This is a nonrecoverable error.", "Resolving the name failed in a way that retrying will not fix, for example because the name server refused or could not understand the query."},
    {11004, kNone, EAI_NODATA, kNetwork, kSystem, "Valid name, no data record of requested type.", "The name service knows the name but holds no record of the requested type for it, for example no IPv4 address for this host."},
    {6, kNone, kNone, kSystem, kSystem, "Specified event object handle is invalid.", "A handle given for an event object is not valid: it was never created or has already been closed."},
    {87, kNone, kNone, kSystem, kSystem, "One or more parameters are invalid.", "A parameter of the call was not accepted by the system; this is the general condition of an invalid parameter."},
    {996, kNone, kNone, kSystem, kSystem, "Overlapped I/O event object not in signaled state.", "The result of an asynchronous operation was asked for before the operation had finished, so there is no result yet."},
    {997, kNone, kNone, kSystem, kSystem, "Overlapped operations will complete later.", "An asynchronous operation was started successfully and is still running; its completion will be reported later."},
    {8, kNone, kNone, kSystem, kSystem, "Insufficient memory available.", "There was not enough free memory to carry out the socket operation that was requested."},
    {995, kNone, kNone, kSystem, kSystem, "Overlapped operation aborted.", "An asynchronous operation was cancelled before it completed, because its socket was closed or the request was withdrawn."},
    {10104, kNone, kNone, kSystem, kSystem, "Invalid procedure table from service provider.", "A network service provider installed on the system handed back a broken table of entry points, so it cannot be used."},
    {10105, kNone, kNone, kSystem, kSystem, "Invalid service provider version number.", "A network service provider installed on the system reported a version that the socket library does not support."},
    {10106, kNone, kNone, kSystem, kSystem, "Unable to initialize a service provider.", "A network service provider could not be loaded or failed to start, so the socket request could not be passed on to it."},
    {10107, kNone, kNone, kSystem, kSystem, "System call failure.", "A system call that the socket layer relies on failed in a way that should never happen, which points at a problem with the system itself or its configuration."},
};
// clang-format on

static_assert(std::size(kRows) == 50);

// Second system errors that stand for a row's number.
struct SystemAlias {
    // Compared when an errno is looked up; 0 in an entry about a getaddrinfo result.
    int systemError;
    // Compared when a getaddrinfo result is looked up; 0 in an entry about an errno.
    int resolverError;
    // Needs a row in kRows: without one, FindSocketError has no texts for it and SocketFailureKind
    // falls back to kSystem.
    int number;
};
// A row has room for one errno and one getaddrinfo result, so a further value for the same number
// goes here: 10058 has ESHUTDOWN in its row and EPIPE here. A second row with the same number
// would never be reached by FindSocketError.
constexpr SystemAlias kAliases[] = {
    {EPIPE, 0, WSAESHUTDOWN},         // writing to a connection the peer shut
    {0, EAI_ADDRFAMILY, WSANO_DATA},  // the name has no address of the family asked
};

// The number that `value` (not 0) of a system error column stands for, 0
// when none does.
int NumberOf(int value, int SocketErrorRow::*column, int SystemAlias::*aliasColumn) {
    // Rows are searched first, so an alias counts only for a value that no row has. The two member
    // pointers choose the column and must name the same kind of error; the compiler accepts any
    // pairing of int fields.
    for (const SocketErrorRow& row : kRows) {
        if (row.*column == value) {
            return row.number;
        }
    }
    // EPIPE gets this far, as no row lists it, and the first alias turns it into 10058.
    for (const SystemAlias& alias : kAliases) {
        if (alias.*aliasColumn == value) {
            return alias.number;
        }
    }
    // No row or alias has the number 0, so this cannot be confused with a match. Each caller puts
    // its own fallback in its place.
    return 0;
}

}  // namespace

// Hands out a view of the static array, not a copy: it stays valid while the program runs, and the
// rows cannot be changed through it.
std::span<const SocketErrorRow> SocketErrorTable() {
    return kRows;
}

// Searches by the shown number, so an errno has to be converted first. On Linux the raw errno 8
// (ENOEXEC) would find the row about insufficient memory, which has nothing to do with it.
const SocketErrorRow* FindSocketError(int number) {
    for (const SocketErrorRow& row : SocketErrorTable()) {
        // The rows are not in ascending order (6, 87 and 996 come after 11004), so a binary search
        // would miss some of them.
        if (row.number == number) {
            return &row;
        }
    }
    // Reached by 0 and by the shifted errno values, such as 20002. A caller must test for null
    // before it reads the row.
    return nullptr;
}

// Tries a row, then an alias, then the offset. On Linux, ECONNREFUSED gives 10061 by its row,
// EPIPE 10058 by its alias, and ENOENT (2) gives 20000 + 2 = 20002.
int SocketErrorFromErrno(int err) {
    // Has to come before the search, where 0 would match the empty errno cell of row 10067.
    if (err == 0) {
        return 0;
    }
    const int number = NumberOf(err, &SocketErrorRow::systemError, &SystemAlias::systemError);
    // The offset keeps a plain errno clear of the table's small numbers. ENXIO is 6 on Linux:
    // unshifted, it would find the row about an invalid event object handle, while 20006 has no
    // row and is sorted as kSystem.
    return number != 0 ? number : WSA_ERRNO_BASE + err;
}

// The errno comes in as a parameter because later calls may overwrite the global one; the caller
// has to save it right after getaddrinfo fails. It is read only for EAI_SYSTEM.
int SocketErrorFromGai(int gaiResult, int savedErrno) {
    // Success leaves before the search, where 0 would match the first row's empty cell and come
    // out as 10004.
    if (gaiResult == 0) {
        return 0;
    }
    // EAI_SYSTEM says only that errno holds the cause, so the saved errno decides: ETIMEDOUT gives
    // 10060.
    if (gaiResult == EAI_SYSTEM) {
        // For a saved errno of 0, SocketErrorFromErrno would return 0, which reads as success; the
        // failed look-up gets 11003 instead.
        return savedErrno ? SocketErrorFromErrno(savedErrno) : WSANO_RECOVERY;
    }
    // EAI_NONAME gives 11001 here, and some results share a row with an errno: EAI_FAMILY gives
    // 10047, EAI_MEMORY 10055.
    const int number =
        NumberOf(gaiResult, &SocketErrorRow::resolverError, &SystemAlias::resolverError);
    // Unlike an errno, an unlisted result is not kept by an offset: EAI_BADFLAGS has no row and
    // becomes 11003, the same number as EAI_FAIL.
    return number != 0 ? number : WSANO_RECOVERY;
}

// Finds the row by number, then reads the column of the given reader. 10060 is kTimeout to the
// probes but kNetwork to the remote-access check; 10049 is kSystem to the probes and kNetwork to
// the remote-access check.
FailureKind SocketFailureKind(int socketError, FailureReader reader) {
    const SocketErrorRow* row = FindSocketError(socketError);
    // A shifted errno such as 20002 ends here, and so does 0: the result cannot express "no
    // failure", so it means something only for a call that failed.
    if (row == nullptr) {
        return FailureKind::kSystem;
    }
    // Every reader other than kProbes gets the remote-access column, so a third FailureReader
    // value would need a branch of its own.
    return reader == FailureReader::kProbes ? row->probeKind : row->remoteAccessKind;
}

// The kind is derived from socketError alone. systemError is only passed along and never
// converted, so a caller that has just an errno must run it through SocketErrorFromErrno first.
Failure SocketFailure(FailureReader reader, int socketError, std::string operation,
                      FailureSite site, std::string message, int systemError) {
    // MakeFailure takes systemError before socketError, the reverse of this function's own order.
    // Both are int, so swapping them would compile and put each value in the other's place.
    return MakeFailure(site, SocketFailureKind(socketError, reader), std::move(operation),
                       std::move(message), systemError, socketError);
}
