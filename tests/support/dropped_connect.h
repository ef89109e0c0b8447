// Connection attempts that go unanswered, for the time-out tests that run in
// a network namespace of their own (netns-run): SYNs that are dropped
// silently, and a short SYN retry count so that the system's connection
// time-out comes after seconds instead of minutes.
#pragma once

#include <cstdint>
#include <string>

// Sets the namespace's SYN retry count (net.ipv4.tcp_syn_retries); with 1 a
// connection attempt times out after about 3 s. Throws std::logic_error
// outside the private namespace: the machine's own setting stays as it is.
void ShortenConnectTimeout(int synRetries = 1);
constexpr double kShortConnectTimeoutSeconds = 3.0;  // with one retry

// Routes `address` (dotted; on no interface) into loopback, where it is not
// a local address: every packet to it is dropped, as by a firewall that
// drops silently. Namespace only, like ShortenConnectTimeout.
void RouteIntoBlackHole(const std::string& address);

// A listener on address:port whose accept queue is full and never drained:
// every further SYN is dropped, so connecting to it times out. Works on the
// namespace's own addresses too, where a route cannot drop anything.
class SynDroppingPort {
public:
    SynDroppingPort(const std::string& address, uint16_t port);
    ~SynDroppingPort();
    SynDroppingPort(const SynDroppingPort&) = delete;
    SynDroppingPort& operator=(const SynDroppingPort&) = delete;

private:
    int listenFd_ = -1;
    int fillerFd_ = -1;
};
