// A real HTTP proxy for tests: Debian's tinyproxy on a loopback port, in
// the foreground, with a configuration and log file of its own in a
// temporary directory. Killed when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

class TinyProxy {
public:
    // The name it puts into the Via header of what it forwards.
    static constexpr char kViaName[] = "vemo-test-proxy";

    // Throws std::runtime_error when the proxy does not come up.
    TinyProxy();
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/", as a proxy variable holds it.
    std::string Url() const;
    // What it has logged so far.
    std::string Log() const;

private:
    bool Start(uint16_t port);
    void Stop();

    TempDir dir_{"vemoproxy"};
    std::optional<ChildProcess> proxy_;  // tinyproxy -d, in the foreground
    uint16_t port_ = 0;
};

// Clears every proxy variable, and the desktop session's variables that
// make libproxy read the desktop's settings (a GNOME desktop's "automatic"
// would look for WPAD in the machine's DNS), for the life of the object (so
// that a test does not depend on the machine's environment) and restores
// them after.
class ProxyEnvironment {
public:
    ProxyEnvironment();
    ~ProxyEnvironment();
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;
    // Sets one of them for the rest of the test.
    void Set(const char* name, const std::string& value);

private:
    static constexpr const char* kNames[] = {"http_proxy",
                                             "HTTP_PROXY",
                                             "https_proxy",
                                             "HTTPS_PROXY",
                                             "all_proxy",
                                             "ALL_PROXY",
                                             "no_proxy",
                                             "NO_PROXY",
                                             "ftp_proxy",
                                             "FTP_PROXY",
                                             "DESKTOP_SESSION",
                                             "GNOME_DESKTOP_SESSION_ID",
                                             "KDE_FULL_SESSION",
                                             "KDE_SESSION_VERSION",
                                             "XDG_CURRENT_DESKTOP",
                                             "XDG_CONFIG_HOME",
                                             "XDG_DATA_DIRS",
                                             "XDG_DATA_HOME",
                                             "GSETTINGS_SCHEMA_DIR",
                                             "PX_MODULE_PATH"};
    std::vector<std::pair<std::string, std::string>> saved_;
};
