#include "window/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The X server of DISPLAY, with its authorisation, as Qt's xcb platform
// will connect to it.
std::string ProbeX11() {
    const std::string display = Env("DISPLAY");
    if (display.empty()) {
        return "DISPLAY is not set";
    }
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return error == 0 ? std::string() : "the X display '" + display + "' does not answer";
}

// The compositor's socket: WAYLAND_DISPLAY as an absolute path, or a name
// in XDG_RUNTIME_DIR, as libwayland-client finds it.
std::string ProbeWayland() {
    const std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty()) {
        return "WAYLAND_DISPLAY is not set";
    }
    std::string path = name;
    if (name[0] != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            return "the Wayland display '" + name + "' cannot be found: XDG_RUNTIME_DIR is not set";
        }
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return "the Wayland display '" + name + "' has too long a path";
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return answers ? std::string() : "the Wayland display '" + name + "' does not answer";
}

}  // namespace

std::string ProbeDisplay() {
    const std::string platform = Env("QT_QPA_PLATFORM");
    // Qt takes the first name of a list; "xcb:option" carries options.
    const std::string first = platform.substr(0, platform.find_first_of(";:"));
    if (first == "xcb") {
        return ProbeX11();
    }
    if (first == "wayland" || first == "wayland-egl") {
        return ProbeWayland();
    }
    if (!first.empty()) {
        return std::string();  // offscreen, vnc, ...: nothing to ask here
    }
    // Qt's own choice: Wayland in a Wayland session, else X; either that
    // answers will do, since Qt falls back from one to the other.
    std::string wayland;
    if (!Env("WAYLAND_DISPLAY").empty()) {
        wayland = ProbeWayland();
        if (wayland.empty()) {
            return wayland;
        }
    }
    if (!Env("DISPLAY").empty()) {
        return ProbeX11();
    }
    return wayland;
}
