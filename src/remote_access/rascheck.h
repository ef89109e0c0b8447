// The remote-access check: one test exchange with a test server, run with
// its retry, the test plans that chain exchanges into an outcome, and the
// report of that outcome to the web-order endpoint.
#pragma once

#include <chrono>

#include "remote_access/aaa_client.h"

// ---- One test exchange -------------------------------------------------

// Time-outs of every wait of an exchange.
constexpr std::chrono::seconds RAS_TIMEOUT{5};
constexpr std::chrono::seconds RAS_TIMEOUT_DELAYED{30};  // the server holds a "Delay" answer back

// The time-outs an exchange uses; the defaults are the program's. Tests pass
// shorter ones, so a silent server costs them a fraction of a second, not
// five or thirty.
struct RasTimeouts {
    std::chrono::milliseconds exchange = RAS_TIMEOUT;
    std::chrono::milliseconds delayed = RAS_TIMEOUT_DELAYED;
};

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
                int udp, const RasTimeouts& timeouts = RasTimeouts{});

// ---- Test plans --------------------------------------------------------

// Outcomes of a test plan: which kind of traffic the network keeps back.
constexpr int RAS_RESULT_OK = 0;
constexpr int RAS_RESULT_UNREACHABLE = 1;    // no server on UDP 6654, or a port of the list
constexpr int RAS_RESULT_MAPPING = 2;        // the alias exchanges failed or disagreed
constexpr int RAS_RESULT_DELAYED_LOST = 3;   // the delayed answer did not arrive
constexpr int RAS_RESULT_TCP443_SERVER = 4;  // TCP 443 to the server
constexpr int RAS_RESULT_TCP443_ALIAS = 5;   // TCP 443 to the alias
constexpr int RAS_RESULT_ERROR = 6;          // a failure of any other kind

constexpr int RAS_TEST_PORT = 6654;     // UDP
constexpr int RAS_TEST_TCP_PORT = 443;  // TCP
// Tried in this order; the first failure ends the list.
constexpr int RAS_UDP_PORTS[] = {3654, 5654, 8654, 16654, 36654, 56654};

// Finds the server that answers on UDP 6654, `primary` first, then
// `secondary`, and checks that two exchanges through its alias from one
// local port report the same port. The server that answered goes to
// *server (one of the two pointers). With `alias` not null, *alias
// receives a copy of the server's alias (AAA_OPTION_VALUE_SIZE bytes, or
// null); release it with RasFree whatever the outcome.
int _RasCheckServer(const char* primary, const char* secondary, const char** server, char** alias,
                    const RasTimeouts& timeouts = RasTimeouts{});
// One exchange with the server on each port of RAS_UDP_PORTS.
int _RasCheckUdpPorts(const char* server, const RasTimeouts& timeouts = RasTimeouts{});
// One exchange with the server on 6654 whose answer the server holds back.
int _RasCheckDelay(const char* server, const RasTimeouts& timeouts = RasTimeouts{});
// TCP exchanges on 443: with the alias when there is one, then with the
// server.
int _RasCheckTcp443(const char* server, const char* alias,
                    const RasTimeouts& timeouts = RasTimeouts{});

// The plan that follows a basic diagnosis, against the built-in servers.
int RasCheckRun();
// The plan of the remote-access mode, against the built-in servers.
int RasCheckRunOption();
// The same plans against the given servers.
int RasCheckRunWith(const char* primary, const char* secondary,
                    const RasTimeouts& timeouts = RasTimeouts{});
int RasCheckRunOptionWith(const char* primary, const char* secondary,
                          const RasTimeouts& timeouts = RasTimeouts{});

// ---- Web-order report --------------------------------------------------

constexpr int RAS_WEB_ORDER_PORT = 8080;
constexpr char RAS_WEB_ORDER_PATH[] = "/web-order/vemochecker.php";

// Reports "RAS=OK" (outcome RAS_RESULT_OK) or "RAS=NG" (any other) to the
// built-in web-order host. 1 when the answer's status line contains
// "HTTP/1.1 200", else 0 with the failure recorded.
int RasCheckPutResult(int outcome);
// The same report to host:port.
int RasCheckPutResultTo(int outcome, const char* host, int port);
