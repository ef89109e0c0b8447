#include "remote_access/ras_socket.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/winsock.h"
#include "remote_access/ras_error.h"
#include "remote_access/ras_memory.h"

namespace {

// A time-out as milliseconds for one wait; a negative time-out is invalid
// rather than endless.
long long TimeoutMs(std::chrono::milliseconds timeout) {
    return timeout.count() < 0 ? -1 : static_cast<long long>(timeout.count());
}

int WaitReadyMs(int socket, bool forWrite, long long ms) {
    if (ms < 0) {
        errno = EINVAL;
        return -1;
    }
    return WsaWaitReady(socket, forWrite, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
}

using Clock = std::chrono::steady_clock;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// What is left of the reader's overall time, or -1 when it has none.
long long DeadlineLeftMs(const SockStreamReader* reader) {
    if (reader->deadline == 0) {
        return -1;
    }
    return std::max<long long>(0, reader->deadline - NowMs());
}

bool IsDatagramSocket(int socket) {
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

}  // namespace

SockStreamReader* SockStreamReaderNew(int socket, std::chrono::milliseconds timeout) {
    SockStreamReader* reader =
        static_cast<SockStreamReader*>(RasCalloc(1, sizeof(SockStreamReader)));
    if (reader == nullptr) {
        RasSetLastError("SockStreamReaderNew", "socket", __LINE__, RAS_ERR_FATAL, "malloc failed");
        return nullptr;
    }
    reader->socket = socket;
    reader->timeout = timeout;
    reader->cursor = nullptr;
    reader->end = reader->buffer;
    return reader;
}

void SockStreamReaderFree(SockStreamReader* reader) {
    RasFree(reader);
}

void SockStreamReaderSetDeadline(SockStreamReader* reader, std::chrono::milliseconds time) {
    // Never 0, which means no deadline.
    reader->deadline =
        std::max<long long>(1, NowMs() + TimeoutMs(std::max(time, std::chrono::milliseconds{0})));
}

int _SockStreamReaderRead(SockStreamReader* reader) {
    // MSG_TRUNC makes a datagram report its full length, so one that does
    // not fit is seen instead of silently cut. On a stream it would discard.
    // MSG_DONTWAIT: a socket reported readable may have nothing after all
    // (a datagram dropped for its checksum); that must not block past the
    // time-out, so the wait goes on for what is left of it.
    const int flags = (IsDatagramSocket(reader->socket) ? MSG_TRUNC : 0) | MSG_DONTWAIT;
    const long long timeoutMs = TimeoutMs(reader->timeout);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    long long waitMs = timeoutMs;
    bool retried = false;
    for (;;) {
        const long long left = DeadlineLeftMs(reader);
        if (left == 0) {
            return 0;  // the reader's whole time is used up: a time-out
        }
        if (left > 0 && waitMs > left) {
            waitMs = left;
        }
        int ready = WaitReadyMs(reader->socket, false, waitMs);
        if (ready < 0) {
            WsaSetErrorFromErrno();
            RasSetLastError("_SockStreamReaderRead", "socket", __LINE__, RAS_ERR_FATAL,
                            "select failed");
            return -1;
        }
        if (ready == 0) {
            return 0;
        }
        ssize_t received = recv(reader->socket, reader->buffer, sizeof reader->buffer, flags);
        if (received > static_cast<ssize_t>(sizeof reader->buffer)) {
            errno = EMSGSIZE;
            received = -1;
        }
        if (received >= 0) {
            return static_cast<int>(received);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitMs = std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
            continue;
        }
        // A reset network is worth one more full wait; anything else is final.
        if (WsaSetErrorFromErrno() == WSAENETRESET && !retried) {
            retried = true;
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            waitMs = timeoutMs;
            continue;
        }
        RasSetLastError("_SockStreamReaderRead", "socket", __LINE__, RAS_ERR_FATAL, "recv failed");
        return -1;
    }
}

int SockStreamReaderReadLine(SockStreamReader* reader, char* line) {
    int count = 0;
    for (;;) {
        if (reader->cursor == nullptr) {
            int received = _SockStreamReaderRead(reader);
            if (received < 0) {
                return -1;
            }
            if (received == 0) {
                return count;
            }
            reader->cursor = reader->buffer;
            reader->end = reader->buffer + received;
        }
        assert(reader->cursor < reader->end && count < SOCK_STREAM_LINE_MAX);
        char byte = *reader->cursor++;
        line[count++] = byte;
        if (reader->cursor == reader->end) {
            reader->cursor = nullptr;
        }
        if (byte == '\n' || count == SOCK_STREAM_LINE_MAX) {
            return count;
        }
    }
}

SockStreamWriter* SockStreamWriterNew(int socket, std::chrono::milliseconds timeout) {
    SockStreamWriter* writer = static_cast<SockStreamWriter*>(RasMalloc(sizeof(SockStreamWriter)));
    if (writer == nullptr) {
        return nullptr;
    }
    writer->socket = socket;
    writer->timeout = timeout;
    return writer;
}

void SockStreamWriterFree(SockStreamWriter* writer) {
    RasFree(writer);
}

int SockStreamWriterWrite(SockStreamWriter* writer, const char* text) {
    int ready = WaitReadyMs(writer->socket, true, TimeoutMs(writer->timeout));
    if (ready < 0) {
        WsaSetErrorFromErrno();
        RasSetLastError("SockStreamWriterWrite", "socket", __LINE__, RAS_ERR_FATAL,
                        "select failed");
        return -1;
    }
    if (ready == 0) {
        return 0;
    }
    // A peer that has gone must give an error, never a SIGPIPE.
    ssize_t sent = send(writer->socket, text, std::strlen(text), MSG_NOSIGNAL);
    if (sent < 0) {
        WsaSetErrorFromErrno();
        RasSetLastError("SockStreamWriterWrite", "socket", __LINE__, RAS_ERR_FATAL, "send failed");
        return -1;
    }
    return sent > INT_MAX ? INT_MAX : static_cast<int>(sent);
}
