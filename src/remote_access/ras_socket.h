// Buffered line reader and plain writer on a connected socket, each wait
// bounded by a time-out. Neither record owns the socket: releasing one
// never closes it.
#pragma once

#include <chrono>

constexpr int RAS_INVALID_SOCKET = -1;

constexpr int SOCK_STREAM_BUFFER_SIZE = 1024;  // one receive, and one line buffer
constexpr int SOCK_STREAM_LINE_MAX = SOCK_STREAM_BUFFER_SIZE - 1;

struct SockStreamReader {
    int socket;
    char buffer[SOCK_STREAM_BUFFER_SIZE];  // received, not yet handed out
    char* cursor;                          // next byte to hand out; null when empty
    char* end;                             // one past the last received byte
    std::chrono::milliseconds timeout;     // before each receive
    long long deadline;                    // steady-clock ms no wait goes past; 0: none
};

struct SockStreamWriter {
    int socket;
    std::chrono::milliseconds timeout;
};

// A reader with an empty buffer, or null after recording a failure.
SockStreamReader* SockStreamReaderNew(int socket, std::chrono::milliseconds timeout);
void SockStreamReaderFree(SockStreamReader* reader);
// Bounds every later wait of the reader together to `time` from now: a
// peer that sends a little now and then cannot keep it reading for longer.
// When that time is up the reader reports a time-out.
void SockStreamReaderSetDeadline(SockStreamReader* reader, std::chrono::milliseconds time);

// One wait and one receive into the reader's buffer. Returns the bytes
// received (1..1024), 0 for a time-out or a closed connection, -1 after
// recording a failure. A datagram longer than the buffer is a failure.
int _SockStreamReaderRead(SockStreamReader* reader);

// Copies the next line, LF included, into `line` (1024 bytes, zero-filled
// by the caller). Returns the bytes copied (1..1023; a longer line comes in
// pieces), 0 when nothing arrived, -1 after recording a failure.
int SockStreamReaderReadLine(SockStreamReader* reader, char* line);

// A writer, or null (nothing recorded).
SockStreamWriter* SockStreamWriterNew(int socket, std::chrono::milliseconds timeout);
void SockStreamWriterFree(SockStreamWriter* writer);

// Sends the bytes of `text` with one send. Returns the bytes sent (a short
// send is not continued), 0 when the socket did not become writable in
// time, or a negative value after recording a failure.
int SockStreamWriterWrite(SockStreamWriter* writer, const char* text);
