/*
 * Makes connection attempts go unanswered, either by routing an address into loopback or by
 * keeping a listener's accept queue full. The two functions that change system settings ask for
 * the private namespace first and throw before anything is touched; the port class only opens two
 * sockets, which it holds until it is destroyed.
 */
#include "support/dropped_connect.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/netns_env.h"
#include "support/scripted_peer.h"

namespace {

void RequireNamespace(const char* what) {
    std::string why;
    if (!InPrivateNetworkNamespace(&why)) {
        throw std::logic_error(std::string("refusing to ") + what + ": " + why);
    }
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

void ShortenConnectTimeout(int synRetries) {
    RequireNamespace("change tcp_syn_retries");
    std::ofstream out("/proc/sys/net/ipv4/tcp_syn_retries");
    out << synRetries << '\n';
    // The stream buffers the number, so a write the kernel refuses shows only at the flush; a
    // failed open ends up here too.
    if (!out.flush()) {
        throw std::runtime_error("cannot write tcp_syn_retries");
    }
}

void RouteIntoBlackHole(const std::string& address) {
    RequireNamespace("add a route");
    PeerAddress(address, 0);  // dotted IPv4 only: nothing else reaches the shell
    // The /32 covers this one address, leaving its neighbours' routing alone.
    const std::string command = "ip route add " + address + "/32 dev lo";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

SynDroppingPort::SynDroppingPort(const std::string& address, uint16_t port) {
    const sockaddr_in sa = PeerAddress(address, port);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        Fail("socket");
    }
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Backlog 0 holds one connection; the filler takes that place for good.
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listenFd_, 0) != 0) {
        ::close(listenFd_);
        Fail("listen on " + address + ":" + std::to_string(port));
    }
    // The kernel completes this handshake without an accept(), so a blocking connect returns while
    // the connection stays queued.
    fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fillerFd_ < 0 ||
        ::connect(fillerFd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        // close() may overwrite errno, which Fail() turns into the message.
        const int saved = errno;
        if (fillerFd_ >= 0) {
            ::close(fillerFd_);
        }
        ::close(listenFd_);
        errno = saved;
        Fail("filling the accept queue of " + address + ":" + std::to_string(port));
    }
}

SynDroppingPort::~SynDroppingPort() {
    ::close(fillerFd_);
    ::close(listenFd_);
}
