// Waiting on a socket: a bounded wait that signals cannot stretch, a bound
// on the blocking calls others make, and SIGPIPE kept from ending the
// process. Failures are numbered as in platform/socket_error.h.
#pragma once

#include "platform/deadline.h"

// A peer that closes must never kill the process: SIGPIPE is ignored from
// start-up until the process ends (a worker may still be writing to a
// socket when the front end is done). Safe to call more than once.
void IgnoreBrokenPipes();

// How a wait for a socket to become ready ended.
struct SocketWait {
    enum Outcome { kReady, kTimedOut, kFailed } outcome;
    int error;  // kFailed: the failure, socket error number; else 0
};

// Waits until `fd` is readable (or writable), at most until `deadline`. A
// signal neither ends the wait early nor stretches it. Uses poll, so
// descriptors above FD_SETSIZE are fine. Ready includes a socket with an
// error or a hang-up pending: the transfer that follows reports it.
SocketWait WaitForSocket(int fd, bool forWrite, const Deadline& deadline);

// Bounds the blocking sends and receives that others (a TLS library) make
// on `fd` by what is left until `deadline`: after that the call fails with
// EAGAIN instead of waiting on. False, with nothing changed, once the
// deadline has passed or when the socket refuses the limit.
bool LimitBlockingCalls(int fd, const Deadline& deadline);
