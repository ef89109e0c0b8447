// The remote-access check: one test exchange with a test server, run with
// its retry, and what it reports back.
#pragma once

#include "remote_access/aaa_client.h"

// ---- One test exchange -------------------------------------------------

// Time-outs of every wait of an exchange, in seconds.
constexpr int RAS_TIMEOUT = 5;
constexpr int RAS_TIMEOUT_DELAYED = 30;  // the server holds a "Delay" answer back

// Filled by one exchange; callers zero it before each one.
struct RasTestResult {
    int port;                           // the answer's "Port" option
    int localPort;                      // local port of the connection used
    char alias[AAA_OPTION_VALUE_SIZE];  // the answer's "Alias" option, NUL-terminated
};

// Runs one exchange with host:port over UDP (udp 1) or TCP (udp 0), from
// localPort when it is not 0, asking for a delayed answer when `delay` is
// set. Connect, send and receive are tried twice. Returns 1 when the answer
// has status 200 and both options, else 0 with the failure recorded.
int _AaaTestRun(const char* host, int port, int localPort, int delay, RasTestResult* result,
                int udp);
