// Buffered line reader and plain writer on a connected socket, each wait
// bounded by a time-out. Neither owns the socket.
#pragma once

#include <string>
#include <string_view>

#include "platform/deadline.h"
#include "platform/failure.h"

constexpr int SOCK_STREAM_BUFFER_SIZE = 1024;  // one receive
constexpr int SOCK_STREAM_LINE_MAX = SOCK_STREAM_BUFFER_SIZE - 1;

// Reads one answer: lives for one receive operation of an exchange.
class SockStreamReader {
public:
    SockStreamReader(int socket, Milliseconds timeout);

    // Bounds every later wait of the reader together by `overall`: a peer
    // that sends a little now and then cannot keep it reading for longer.
    // When that time is up the reader reports a time-out.
    void SetDeadline(const Deadline& overall);

    // One wait and one receive into the buffer. Returns the bytes received
    // (1..1024), 0 for a time-out or a closed connection, or a failure. A
    // datagram longer than the buffer is a failure.
    Result<int> Receive();

    // Sets `line` to the next line, LF included. Returns its length
    // (1..1023; a longer line comes in pieces), 0 when nothing arrived, or a
    // failure.
    Result<int> ReadLine(std::string& line);

private:
    int socket_;
    Milliseconds timeout_;  // before each receive
    Deadline overall_;      // no wait goes past it
    char buffer_[SOCK_STREAM_BUFFER_SIZE];
    size_t begin_ = 0;  // next byte to hand out
    size_t end_ = 0;    // one past the last received byte
};

// Sends `text` with one send once the socket is writable (waiting again if
// the room is gone by then), at most `timeout` and never past `overall`
// in all (none: the time-out alone bounds the write). Returns the bytes
// sent (a short send is not continued), 0 when the socket did not become
// writable in time, or a failure.
Result<int> SockStreamWrite(int socket, std::string_view text, Milliseconds timeout,
                            const Deadline& overall = Deadline::Never());
