// Where the desktop keeps its proxy, read the way the installed libproxy
// reads it, so that a run can say which setting its proxied requests
// followed and notice a setting that libproxy could not read or evaluate.
//
// The two libproxy generations Debian ships read different things:
// - 0.4 (Debian 12) reads a desktop's settings and runs PAC scripts through
//   modules installed beside it (libproxy1-plugin-*), picks the desktop by
//   the session's variables (DESKTOP_SESSION=gnome or
//   GNOME_DESKTOP_SESSION_ID; KDE_FULL_SESSION) and follows a desktop's
//   setting before the proxy variables;
// - 0.5 (Debian 13) has all of that built in (GSettings, kioslaverc read as
//   a file, duktape for PAC), picks the desktop by XDG_CURRENT_DESKTOP and
//   asks the proxy variables first.
// Which one is installed is found by loading it (ProxyLibraryInstalled), not
// from the names of its files.
#pragma once

#include <string>

// What the installed libproxy can read and run.
struct ProxyLibrary {
    enum class Generation {
        kMissing,  // libproxy cannot be loaded: curl reads the variables
        kModules,  // 0.4: desktops and PAC through installed modules
        kBuiltIn,  // 0.5: desktops and PAC inside libproxy
    };
    Generation generation = Generation::kMissing;
    // Whether GNOME's settings can be read: 0.4's config_gnome3 module, or
    // for 0.5 the GSettings schema of GNOME's proxy settings.
    bool gnomeReader = false;
    // Whether KDE's settings can be read: 0.4's config_kde module; 0.5
    // reads kioslaverc itself.
    bool kdeReader = false;
    // Whether a PAC script can be evaluated: one of 0.4's pacrunner
    // modules; 0.5 carries duktape.
    bool pacRunner = false;
};

// The libproxy this process would load (libproxy.so.1, as the HTTP client
// loads it) and what it can read now. The generation is found once per
// process; the readers are looked for at each call (PX_MODULE_PATH, which
// 0.4 honours, may change), GNOME's schema only in a GNOME session.
ProxyLibrary ProxyLibraryInstalled();

struct ProxySettings {
    // Who holds the setting libproxy follows: "gnome" (GSettings, in a
    // GNOME session), "kde" (kioslaverc, in a KDE session), "environment"
    // (the proxy variables) or "none".
    std::string source = "none";
    // What it says: "none", "manual", "pac" (a script at pacUrl), "wpad"
    // (found on the network) or "variables" (the proxy variables).
    std::string mode = "none";
    std::string pacUrl;
    // For "manual" and "variables": the proxy the setting names for
    // http:// addresses, credentials taken out; empty when it names none.
    // libproxy applies the setting's bypass list to it at the request.
    std::string proxy;

    // Whether libproxy has anything to look up for http:// addresses: a
    // proxy, a script or the variables. When not, a request goes direct
    // without asking it, and its factory is never made.
    bool NamesAProxy() const { return mode != "none"; }
};

// The setting `library` follows in this process's environment. Reads the
// GNOME settings through GIO (loaded only in a GNOME session) and KDE's
// kioslaverc as a file; never connects anywhere.
ProxySettings ReadProxySettings(const ProxyLibrary& library);

// When this is a desktop session whose proxy settings `library` cannot
// read (0.4 without the desktop's module; 0.5 in GNOME without its
// settings schema): that, in words, naming the package to install.
// libproxy then reads the variables alone, and a proxy set in the desktop
// goes unseen. Empty otherwise.
std::string UnreadDesktopProxySettings(const ProxyLibrary& library);

// What --targets and the bundle tell of the proxy: the setting and the
// warning above, from one look at the installed libproxy. Loads nothing
// when neither a desktop session nor a proxy variable could name a proxy.
struct ProxyPlan {
    ProxySettings settings;
    std::string unread;  // UnreadDesktopProxySettings()'s text
};
ProxyPlan ReadProxyPlan();

// `proxyUrl` with any user name and password taken out
// ("http://user:pass@proxy:3128" becomes "http://proxy:3128").
std::string ProxyWithoutCredentials(const std::string& proxyUrl);
