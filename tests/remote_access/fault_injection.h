// System calls of the code under test, wrapped at link time (see
// CMakeLists.txt) so tests can make them fail on demand.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>

// The next n connects fail with ENETUNREACH.
extern std::atomic<int> g_connectFailures;
// The next n receives fail with ENETRESET.
extern std::atomic<int> g_recvResets;
// Closes of descriptors that were not open (a socket closed twice).
extern std::atomic<int> g_badCloses;

extern "C" int __real_close(int fd);
