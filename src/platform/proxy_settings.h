// Where the desktop keeps its proxy, read the way libproxy (0.4) reads it,
// so that a run can say which setting its proxied requests followed and
// notice an automatic configuration that libproxy could not evaluate.
#pragma once

#include <string>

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
};

// The setting libproxy follows in this process's environment. Reads the
// GNOME settings through GIO (loaded only in a GNOME session) and KDE's
// kioslaverc as a file; never connects anywhere.
ProxySettings ReadProxySettings();

// When this is a desktop session whose proxy settings libproxy has no
// module to read (GNOME without libproxy1-plugin-gsettings, KDE without
// libproxy1-plugin-kconfig): that, in words. libproxy then reads the
// variables alone, and a proxy set in the desktop goes unseen. Empty
// otherwise.
std::string UnreadDesktopProxySettings();

// Whether libproxy has a module that evaluates PAC scripts (Debian's
// libproxy1-plugin-webkit). Without one, libproxy answers "direct://" for
// every automatic configuration.
bool ProxyPacRunnerInstalled();

// `proxyUrl` with any user name and password taken out
// ("http://user:pass@proxy:3128" becomes "http://proxy:3128").
std::string ProxyWithoutCredentials(const std::string& proxyUrl);
