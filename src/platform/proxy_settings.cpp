#include "platform/proxy_settings.h"

#include <glob.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/shared_library.h"

namespace {

// libproxy 0.4's module directories: PX_MODULE_PATH when set, else the
// installed ones.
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

// The proxy of the variables for http:// addresses, as libproxy 0.4 takes
// it.
std::string VariablesProxy() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (Set(name)) {
            return std::getenv(name);
        }
    }
    return {};
}

// libproxy 0.5 reads only these two for http:// addresses.
std::string HttpVariablesProxy() {
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
        if (Set(name)) {
            return std::getenv(name);
        }
    }
    return {};
}

// Whether XDG_CURRENT_DESKTOP, a list like "ubuntu:GNOME", names `desktop`,
// as libproxy 0.5 asks it.
bool CurrentDesktopNames(std::string_view desktop) {
    const char* list = std::getenv("XDG_CURRENT_DESKTOP");
    return list != nullptr && std::string_view(list).find(desktop) != std::string_view::npos;
}

// The sessions each generation recognises.
bool GnomeSession(ProxyLibrary::Generation generation) {
    if (generation == ProxyLibrary::Generation::kBuiltIn) {
        return CurrentDesktopNames("GNOME");
    }
    const char* session = std::getenv("DESKTOP_SESSION");
    return Set("GNOME_DESKTOP_SESSION_ID") ||
           (session != nullptr && std::string_view(session) == "gnome");
}

bool KdeSession(ProxyLibrary::Generation generation) {
    if (generation == ProxyLibrary::Generation::kBuiltIn) {
        return CurrentDesktopNames("KDE");
    }
    return Set("KDE_FULL_SESSION");
}

// Whether anything that either generation reads is set. When nothing is,
// both go direct and libproxy need not be loaded to find out which one is
// installed.
bool AnyProxySource() {
    return ProxyVariablesSet() || Set("XDG_CURRENT_DESKTOP") || Set("DESKTOP_SESSION") ||
           Set("GNOME_DESKTOP_SESSION_ID") || Set("KDE_FULL_SESSION");
}

// GIO's functions that read GSettings, looked up once GIO is loaded. A
// missing library or schema reads as no setting.
struct Gio {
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
    bool ok = false;

    Gio() {
        // Kept open: GIO starts threads of its own that outlive this call.
        SharedLibrary gio("libgio-2.0.so.0");
        ok = gio.Resolve({{"g_settings_schema_source_get_default", sourceDefault},
                          {"g_settings_schema_source_lookup", lookup},
                          {"g_settings_schema_unref", schemaUnref},
                          {"g_settings_new", settingsNew},
                          {"g_settings_get_string", getString},
                          {"g_settings_get_int", getInt},
                          {"g_free", gFree},
                          {"g_object_unref", objectUnref}});
        if (ok) {
            gio.KeepOpen();
        }
    }

    // g_settings_new aborts the process for a schema that is not installed.
    bool HasSchema(const char* id) const {
        if (!ok) {
            return false;
        }
        void* source = sourceDefault();
        void* schema = source != nullptr ? lookup(source, id, 1) : nullptr;
        if (schema == nullptr) {
            return false;
        }
        schemaUnref(schema);
        return true;
    }

    std::string Text(void* settings, const char* key) const {
        char* value = getString(settings, key);
        std::string copy = value != nullptr ? value : "";
        gFree(value);
        return copy;
    }
};

const Gio& LoadedGio() {
    static const Gio* const gio = new Gio;  // never deleted, as GIO stays loaded
    return *gio;
}

// Which generation libproxy.so.1 is: 0.5 exports GObject types of its own
// (px_proxy_factory_get_type since 0.5.5) over its backend library
// (px_manager_new); 0.4 has neither.
ProxyLibrary::Generation LoadedGeneration() {
    SharedLibrary proxy("libproxy.so.1");
    if (!proxy.ok()) {
        return ProxyLibrary::Generation::kMissing;
    }
    // Kept open: the HTTP client loads the same library for its requests.
    proxy.KeepOpen();
    void (*symbol)() = nullptr;
    SharedLibrary probe("libproxy.so.1");
    if (probe.Resolve({{"px_proxy_factory_get_type", symbol}})) {
        return ProxyLibrary::Generation::kBuiltIn;
    }
    SharedLibrary backend("libproxy.so.1");
    if (backend.Resolve({{"px_manager_new", symbol}})) {
        return ProxyLibrary::Generation::kBuiltIn;
    }
    return ProxyLibrary::Generation::kModules;
}

// GSettings' org.gnome.system.proxy through GIO, as libproxy reads it.
void ReadGnome(ProxySettings& settings) {
    const Gio& gio = LoadedGio();
    if (!gio.HasSchema("org.gnome.system.proxy")) {
        return;
    }
    void* gsettings = gio.settingsNew("org.gnome.system.proxy");
    if (gsettings == nullptr) {
        return;
    }
    const std::string mode = gio.Text(gsettings, "mode");
    if (mode == "manual") {
        settings.mode = "manual";
        if (void* http = gio.settingsNew("org.gnome.system.proxy.http"); http != nullptr) {
            const std::string host = gio.Text(http, "host");
            if (!host.empty()) {
                settings.proxy = "http://" + host + ":" + std::to_string(gio.getInt(http, "port"));
            }
            gio.objectUnref(http);
        }
    } else if (mode == "auto") {
        settings.pacUrl = gio.Text(gsettings, "autoconfig-url");
        settings.mode = settings.pacUrl.empty() ? "wpad" : "pac";
    }
    gio.objectUnref(gsettings);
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

}  // namespace

ProxyLibrary ProxyLibraryInstalled() {
    static const ProxyLibrary::Generation generation = LoadedGeneration();
    ProxyLibrary library;
    library.generation = generation;
    switch (generation) {
        case ProxyLibrary::Generation::kMissing:
            break;
        case ProxyLibrary::Generation::kModules:
            library.gnomeReader = ProxyModuleInstalled("config_gnome3.so");
            library.kdeReader = ProxyModuleInstalled("config_kde.so");
            library.pacRunner = ProxyModuleInstalled("pacrunner_*.so");
            break;
        case ProxyLibrary::Generation::kBuiltIn:
            // GIO is loaded only where GNOME's settings are read anyway.
            library.gnomeReader =
                GnomeSession(generation) && LoadedGio().HasSchema("org.gnome.system.proxy");
            library.kdeReader = true;
            library.pacRunner = true;
            break;
    }
    return library;
}

ProxySettings ReadProxySettings(const ProxyLibrary& library) {
    ProxySettings settings;
    const ProxyLibrary::Generation generation = library.generation;
    const bool builtIn = generation == ProxyLibrary::Generation::kBuiltIn;
    // 0.5 asks the variables before any desktop; 0.4 only when no
    // desktop's module reads a setting.
    if (builtIn && !HttpVariablesProxy().empty()) {
        settings.source = "environment";
        settings.mode = "variables";
        settings.proxy = HttpVariablesProxy();
    } else if (GnomeSession(generation) && library.gnomeReader) {
        settings.source = "gnome";
        ReadGnome(settings);
    } else if (KdeSession(generation) && library.kdeReader) {
        settings.source = "kde";
        ReadKde(settings);
    } else if (!builtIn && ProxyVariablesSet()) {
        settings.source = "environment";
        settings.mode = "variables";
        settings.proxy = VariablesProxy();
    }
    // Credentials stay out of everything that shows a setting.
    settings.proxy = ProxyWithoutCredentials(settings.proxy);
    return settings;
}

std::string UnreadDesktopProxySettings(const ProxyLibrary& library) {
    const ProxyLibrary::Generation generation = library.generation;
    if (generation == ProxyLibrary::Generation::kMissing) {
        // Nothing reads a desktop's settings, whichever session this is.
        using enum ProxyLibrary::Generation;
        const bool gnome = GnomeSession(kModules) || GnomeSession(kBuiltIn);
        if (!gnome && !KdeSession(kModules) && !KdeSession(kBuiltIn)) {
            return "";
        }
        return std::string("the ") + (gnome ? "GNOME" : "KDE") +
               " session's proxy settings cannot be read (libproxy, libproxy1v5, is not "
               "installed)";
    }
    const bool gnome = GnomeSession(generation);
    if (gnome && !library.gnomeReader) {
        if (generation == ProxyLibrary::Generation::kBuiltIn) {
            return "the GNOME session's proxy settings cannot be read (GNOME's settings schemas, "
                   "gsettings-desktop-schemas, are not installed)";
        }
        return "the GNOME session's proxy settings cannot be read (libproxy's GNOME module, "
               "libproxy1-plugin-gsettings, is not installed)";
    }
    if (!gnome && KdeSession(generation) && !library.kdeReader) {
        return "the KDE session's proxy settings cannot be read (libproxy's KDE module, "
               "libproxy1-plugin-kconfig, is not installed)";
    }
    return "";
}

ProxyPlan ReadProxyPlan() {
    if (!AnyProxySource()) {
        return {};
    }
    const ProxyLibrary library = ProxyLibraryInstalled();
    return {ReadProxySettings(library), UnreadDesktopProxySettings(library)};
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
