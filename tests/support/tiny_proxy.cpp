/*
 * Runs a tinyproxy child process on a free loopback port and shields tests from the machine's own
 * proxy settings. The constructor tries ports until Start sees the proxy both accept a connection
 * and log that its main loop runs; only then is port_ set, on which Url depends. Configuration and
 * log share one temporary directory, which has to outlive the process. ProxyEnvironment works
 * independently of this, on environment variables alone.
 */
#include "support/tiny_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/scripted_peer.h"

namespace {

constexpr char kBinary[] = "/usr/bin/tinyproxy";

// A completed TCP connection is enough; the probe is closed at once with nothing sent.
bool Accepts(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

}  // namespace

TinyProxy::TinyProxy() {
    if (access(kBinary, X_OK) != 0) {
        throw std::runtime_error("tinyproxy is not installed (scripts/bootstrap installs it)");
    }
    // The proxy binds the port itself, so another process may win the
    // race for it: a few attempts.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (Start(FreeLoopbackPort())) {
            return;
        }
    }
    throw std::runtime_error("tinyproxy did not come up:\n" + Log());
}

TinyProxy::~TinyProxy() {
    Stop();
}

ProxyEnvironment::ProxyEnvironment() {
    for (const char* name : kNames) {
        // A variable set to an empty value is saved too and comes back empty; one not set at all
        // stays out of saved_.
        if (const char* value = getenv(name)) {
            saved_.emplace_back(name, value);
        }
        unsetenv(name);
    }
}

ProxyEnvironment::~ProxyEnvironment() {
    // Clearing every name first removes what Set gave to variables that had no earlier value.
    for (const char* name : kNames) {
        unsetenv(name);
    }
    for (const auto& [name, value] : saved_) {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

// The destructor undoes only the names in kNames; any other name would keep its value.
void ProxyEnvironment::Set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

std::string TinyProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string TinyProxy::Log() const {
    return ReadFileBytes(dir_.File("tinyproxy.log"));
}

bool TinyProxy::Start(uint16_t port) {
    if (port == 0) {
        return false;
    }
    const std::string conf = dir_.File("tinyproxy.conf");
    {
        // The inner block ends the stream's life, so the configuration is written out before the
        // proxy reads it.
        std::ofstream out(conf, std::ios::trunc);
        out << "Port " << port << "\n"
            << "Listen 127.0.0.1\n"
            << "Timeout 60\n"
            << "LogFile \"" << dir_.File("tinyproxy.log") << "\"\n"
            << "LogLevel Info\n"
            << "MaxClients 16\n"
            << "Allow 127.0.0.1\n"
            << "ViaProxyName \"" << kViaName << "\"\n";
        // Run as root (as in CI), it switches to User/Group: stay who we are,
        // so that it can still write its log in our directory.
        if (const passwd* pw = getpwuid(geteuid())) {
            out << "User " << pw->pw_name << "\n";
        }
        if (const group* gr = getgrgid(getegid())) {
            out << "Group " << gr->gr_name << "\n";
        }
    }
    // A log left by an earlier attempt would already contain the line that the loop below looks
    // for.
    std::filesystem::remove(dir_.File("tinyproxy.log"));

    // -d: stay in the foreground, so that we own its process.
    proxy_.emplace(std::vector<std::string>{kBinary, "-d", "-c", conf},
                   ChildEnvironment::Inherited(),
                   ChildOptions{.err = ChildStream::Fd(STDOUT_FILENO),
                                .capturePrefix = dir_.File("tinyproxy")});
    if (proxy_->pid() <= 0) {
        proxy_.reset();
        throw std::runtime_error("cannot start tinyproxy");
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (proxy_->Wait(std::chrono::milliseconds(0))) {
            proxy_.reset();  // gone, most likely the port was taken meanwhile
            return false;
        }
        // Accepting alone proves little, as another process may hold the port; the line in our own
        // log shows that this proxy is up.
        if (Accepts(port) && Log().find("Starting main loop") != std::string::npos) {
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void TinyProxy::Stop() {
    // SIGTERM gets two seconds to work before Kill. With no process there is nothing to signal, so
    // a second call does no harm.
    if (proxy_ && proxy_->Signal(SIGTERM) && !proxy_->Wait(std::chrono::seconds(2))) {
        proxy_->Kill();
    }
    proxy_.reset();
}
