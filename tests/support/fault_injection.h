// System calls of the code under test, wrapped at link time (vemo_add_test
// ... WRAP in tests/CMakeLists.txt) so tests can make them fail on demand.
// Not part of the support library: only binaries linked with the wraps may
// use it.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>

// The next n connects fail with ENETUNREACH.
extern std::atomic<int> g_connectFailures;
// Called with the socket before each connect that is not made to fail
// (null: nothing), e.g. to let a datagram reach a bound socket first.
extern std::atomic<void (*)(int fd)> g_beforeConnect;
// The next n receives fail with ENETRESET.
extern std::atomic<int> g_recvResets;
// The next n receives find the datagram that made the socket readable gone
// (dropped for a bad checksum, as Linux may do): it is taken away, and the
// receive goes on as the caller asked, blocking or not.
extern std::atomic<int> g_recvDrops;
// The next close of a socket connected to this local TCP port (0: none)
// closes the descriptor and then reports EIO.
extern std::atomic<int> g_closeFailsForPeerPort;
// Closes of descriptors that were not open (a socket closed twice).
extern std::atomic<int> g_badCloses;

extern "C" int __real_close(int fd);
