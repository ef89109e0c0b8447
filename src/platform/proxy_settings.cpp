#include "platform/proxy_settings.h"

#include <glob.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/shared_library.h"

namespace {

// libproxy's module directories: PX_MODULE_PATH when set, else the
// installed ones of every version.
bool ProxyModuleInstalled(const char* pattern) {
    const char* own = std::getenv("PX_MODULE_PATH");
    const std::string where = own != nullptr
                                  ? std::string(own) + "/" + pattern
                                  : std::string("/usr/lib/*/libproxy/*/modules/") + pattern;
    glob_t found{};
    const bool any = glob(where.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool ProxyVariablesSet() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                             "FTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (Set(name)) {
            return true;
        }
    }
    return false;
}

// The proxy of the variables for http:// addresses, as libproxy takes it.
std::string VariablesProxy() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (Set(name)) {
            return std::getenv(name);
        }
    }
    return {};
}

// GSettings' org.gnome.system.proxy through GIO, as libproxy's helper
// reads it. A missing library or schema reads as no setting.
void ReadGnome(ProxySettings& settings) {
    using SourceDefault = void* (*)();
    using Lookup = void* (*)(void*, const char*, int);
    using SchemaUnref = void (*)(void*);
    using SettingsNew = void* (*)(const char*);
    using GetString = char* (*)(void*, const char*);
    using GetInt = int (*)(void*, const char*);
    using Free = void (*)(void*);
    SourceDefault sourceDefault = nullptr;
    Lookup lookup = nullptr;
    SchemaUnref schemaUnref = nullptr;
    SettingsNew settingsNew = nullptr;
    GetString getString = nullptr;
    GetInt getInt = nullptr;
    Free gFree = nullptr;
    Free objectUnref = nullptr;
    // Kept open: GIO starts threads of its own that outlive this call.
    SharedLibrary gio("libgio-2.0.so.0");
    if (!gio.Resolve({{"g_settings_schema_source_get_default", sourceDefault},
                      {"g_settings_schema_source_lookup", lookup},
                      {"g_settings_schema_unref", schemaUnref},
                      {"g_settings_new", settingsNew},
                      {"g_settings_get_string", getString},
                      {"g_settings_get_int", getInt},
                      {"g_free", gFree},
                      {"g_object_unref", objectUnref}})) {
        return;
    }
    gio.KeepOpen();
    void* source = sourceDefault();
    void* schema = source != nullptr ? lookup(source, "org.gnome.system.proxy", 1) : nullptr;
    if (schema == nullptr) {
        return;
    }
    schemaUnref(schema);
    void* gsettings = settingsNew("org.gnome.system.proxy");
    if (gsettings == nullptr) {
        return;
    }
    auto text = [&](void* from, const char* key) {
        char* value = getString(from, key);
        std::string copy = value != nullptr ? value : "";
        gFree(value);
        return copy;
    };
    const std::string mode = text(gsettings, "mode");
    if (mode == "manual") {
        settings.mode = "manual";
        if (void* http = settingsNew("org.gnome.system.proxy.http"); http != nullptr) {
            const std::string host = text(http, "host");
            if (!host.empty()) {
                settings.proxy = "http://" + host + ":" + std::to_string(getInt(http, "port"));
            }
            objectUnref(http);
        }
    } else if (mode == "auto") {
        settings.pacUrl = text(gsettings, "autoconfig-url");
        settings.mode = settings.pacUrl.empty() ? "wpad" : "pac";
    }
    objectUnref(gsettings);
}

// KDE's [Proxy Settings] in kioslaverc: ProxyType 1 manual, 2 a script,
// 3 found on the network, 4 the variables.
void ReadKde(ProxySettings& settings) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string path;
    if (config != nullptr && *config != '\0') {
        path = std::string(config) + "/kioslaverc";
    } else if (home != nullptr) {
        path = std::string(home) + "/.config/kioslaverc";
    }
    std::ifstream file(path);
    std::string line;
    bool inGroup = false;
    std::string type;
    while (std::getline(file, line)) {
        if (line.starts_with("[")) {
            inGroup = line.starts_with("[Proxy Settings]");
        } else if (inGroup && line.starts_with("ProxyType=")) {
            type = line.substr(10);
        } else if (inGroup && line.starts_with("httpProxy=")) {
            // "http://host port" or "http://host:port"
            std::string value = line.substr(10);
            if (const size_t blank = value.rfind(' '); blank != std::string::npos) {
                value[blank] = ':';
            }
            settings.proxy = value;
        } else if (inGroup && line.starts_with("Proxy Config Script=")) {
            settings.pacUrl = line.substr(20);
        }
    }
    if (type == "1") {
        settings.mode = "manual";
    } else if (type == "2") {
        settings.mode = "pac";
    } else if (type == "3") {
        settings.mode = "wpad";
    } else if (type == "4") {
        settings.mode = ProxyVariablesSet() ? "variables" : "none";
    }
    if (settings.mode != "pac") {
        settings.pacUrl.clear();
    }
    if (settings.mode == "variables") {
        settings.proxy = VariablesProxy();
    } else if (settings.mode != "manual") {
        settings.proxy.clear();
    }
}

// The sessions libproxy's desktop modules recognise.
bool GnomeSession() {
    const char* session = std::getenv("DESKTOP_SESSION");
    return Set("GNOME_DESKTOP_SESSION_ID") ||
           (session != nullptr && std::string_view(session) == "gnome");
}

bool KdeSession() {
    return Set("KDE_FULL_SESSION");
}

}  // namespace

ProxySettings ReadProxySettings() {
    ProxySettings settings;
    // A desktop's settings only when libproxy's module for it is installed:
    // otherwise libproxy reads the variables.
    if (GnomeSession() && ProxyModuleInstalled("config_gnome3.so")) {
        settings.source = "gnome";
        ReadGnome(settings);
    } else if (KdeSession() && ProxyModuleInstalled("config_kde.so")) {
        settings.source = "kde";
        ReadKde(settings);
    } else if (ProxyVariablesSet()) {
        settings.source = "environment";
        settings.mode = "variables";
        settings.proxy = VariablesProxy();
    }
    // Credentials stay out of everything that shows a setting.
    settings.proxy = ProxyWithoutCredentials(settings.proxy);
    return settings;
}

std::string UnreadDesktopProxySettings() {
    if (GnomeSession() && !ProxyModuleInstalled("config_gnome3.so")) {
        return "the GNOME session's proxy settings cannot be read (libproxy's GNOME module, "
               "libproxy1-plugin-gsettings, is not installed)";
    }
    if (!GnomeSession() && KdeSession() && !ProxyModuleInstalled("config_kde.so")) {
        return "the KDE session's proxy settings cannot be read (libproxy's KDE module, "
               "libproxy1-plugin-kconfig, is not installed)";
    }
    return "";
}

bool ProxyPacRunnerInstalled() {
    return ProxyModuleInstalled("pacrunner_*.so");
}

std::string ProxyWithoutCredentials(const std::string& proxyUrl) {
    // Everything before the last "@" after the scheme is taken for the
    // user name and password: a password may hold "@", ":" or "/" unescaped,
    // and showing too little of a setting is better than one password.
    const size_t scheme = proxyUrl.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = proxyUrl.rfind('@');
    if (at == std::string::npos || at < start) {
        return proxyUrl;
    }
    return proxyUrl.substr(0, start) + proxyUrl.substr(at + 1);
}
