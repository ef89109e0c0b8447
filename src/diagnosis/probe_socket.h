// The blocking IPv4 TCP socket that the diagnosis probes share (unit
// "vmsocket" in the texts). Every call that can fail returns its Failure
// (platform/failure.h) with the socket error number and the location its
// text names; the probes make their error texts of it. Nothing here writes
// to the log.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "platform/deadline.h"
#include "platform/failure.h"

// Unit name that the location of every failure made here carries.
inline constexpr char kVmSocketUnit[] = "vmsocket";

// The numbers that the location of each failure made here shows, one per
// failing step: "(vmsocket:112)" for a connection that timed out.
// OBSERVABLE: the log and the box have always shown these numbers; they
// name the step, not a line of the source.
enum class VmSocketLocation : unsigned {
    kCreate = 89,
    kConnectNoSocket = 107,
    kConnectBounded = 112,  // a connect with the program's own time limit
    kConnect = 117,         // a connect with the system's time limit
    kClose = 130,
    kSendNoSocket = 136,
    kSendTimeout = 139,
    kSend = 146,
    kReceiveNoSocket = 153,
    kReceiveTimeout = 157,
    kReceive = 162,
    kResolve = 180,
    kLineTooLong = 200,
    kLineCutShort = 207,
    kLinesTooLong = 215,
};

// Owns one socket descriptor, -1 while it has none, and closes it when it
// goes (Close says whether the close failed, the destructor does not).
// Moves, never copies. Every wait is bounded by the time-outs given at
// construction (connect, send, receive, response).
class ProbeSocket {
public:
    explicit ProbeSocket(const Timeouts& timeouts) : timeouts_(timeouts) {}
    // Takes over `descriptor`, a connected stream socket.
    ProbeSocket(const Timeouts& timeouts, int descriptor)
        : descriptor_(descriptor), timeouts_(timeouts) {}
    virtual ~ProbeSocket();
    ProbeSocket(ProbeSocket&& other) noexcept;
    ProbeSocket& operator=(ProbeSocket&& other) noexcept;

    // IPv4 stream socket. On failure there is still none.
    Status Create();
    // Blocking connect, for at most Timeouts::connect; with zero only the
    // system's own connection time-out applies. Either ends in 10060.
    Status Connect(const sockaddr_in& address);
    // Does nothing without a socket; afterwards there is none, also when
    // the close failed (the descriptor is gone either way).
    Status Close();
    // Waits at most Timeouts::send for room to send, then sends once;
    // returns how many bytes were taken, which may be fewer than asked
    // (callers loop).
    Result<int> Send(const void* data, int length);
    // Waits at most Timeouts::receive for data, then receives once; 0 when
    // the peer has closed the connection.
    Result<int> Receive(void* buffer, int size);
    // The server's answer starts now: from here the receives may take
    // Timeouts::response in all. Each still waits at most Timeouts::receive;
    // once the time is used up, a receive fails as a receive time-out
    // (10060) even when data is waiting.
    void StartResponse();

    // Host name (or dotted text) to an IPv4 socket address with the low 16
    // bits of port. Needs no open socket.
    static Result<sockaddr_in> ResolveAddress(const char* hostName, int port);

    // The descriptor, -1 when there is none.
    int descriptor() const { return descriptor_; }
    const Timeouts& GetTimeouts() const { return timeouts_; }

private:
    int descriptor_ = -1;
    Timeouts timeouts_;
    Deadline response_;  // none until the answer starts
};

// ProbeSocket with a receive buffer and the two readers of the HTTP probe.
class ProbeHttpSocket : public ProbeSocket {
public:
    using ProbeSocket::ProbeSocket;
    ProbeHttpSocket(ProbeHttpSocket&&) noexcept = default;
    ProbeHttpSocket& operator=(ProbeHttpSocket&&) noexcept = default;
    static constexpr int kReceiveBufferSize = 4096;

    // The owner attaches a kReceiveBufferSize-byte buffer right after
    // construction; the socket frees it.
    void AttachReceiveBuffer(std::unique_ptr<char[]> buffer) { buffer_ = std::move(buffer); }
    int BufferedCount() const { return count_; }

    // All the lines of one connection together (a response header) may
    // take no more than the probes' work buffer holds.
    static constexpr int kLinesLimit = 65535;

    // One line up to and including its LF, then a NUL, into out (at least
    // kReceiveBufferSize + 1 bytes). Returns the line's length, LF included.
    // Fails with 10101 (graceful shutdown) when the peer closes before the
    // LF, and with 10040 (message too long) on a line longer than the buffer
    // and once the lines exceed kLinesLimit; never with a text of its own.
    Result<int> ReceiveLine(char* out);
    // What is buffered, then everything until the peer closes or capacity
    // bytes are stored. Returns the count; the peer's close is no failure.
    Result<int> ReceiveRest(char* out, int capacity);

private:
    std::unique_ptr<char[]> buffer_;
    int count_ = 0;
    int linesTotal_ = 0;  // bytes handed out by ReceiveLine
};

// True when the host text is used as a dotted numeric IPv4 address rather
// than resolved: at most four dot-separated groups of one to three digits
// (empty groups are skipped, values are not checked).
bool IsNumericAddress(const char* host);
