#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/proxy_settings.h"
#include "support/temp_dir.h"
#include "support/tiny_proxy.h"

namespace {

// Which setting libproxy follows, and what it says, for the sessions and
// files a desktop leaves: KDE's kioslaverc and the variables (GNOME's
// settings need GIO's keyfile backend, which the lab's scenarios use).
TEST(ProxySettings, NamesTheSettingLibproxyFollows) {
    struct Case {
        const char* name;
        const char* kdeSession;  // KDE_FULL_SESSION, or null
        const char* kioslaverc;  // its [Proxy Settings], or null for no file
        const char* httpProxy;   // http_proxy, or null
        ProxySettings want;
    } cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, {"none", "none", "", ""}},
        {"variables, credentials left out",
         nullptr,
         nullptr,
         "http://u:p@10.0.0.1:3128",
         {"environment", "variables", "", "http://10.0.0.1:3128"}},
        {"KDE manual",
         "true",
         "ProxyType=1\nhttpProxy=http://u:p@10.0.0.2 8080\n",
         nullptr,
         {"kde", "manual", "", "http://10.0.0.2:8080"}},
        {"KDE script",
         "true",
         "ProxyType=2\nProxy Config Script=http://10.0.0.3/proxy.pac\nhttpProxy=http://x 1\n",
         nullptr,
         {"kde", "pac", "http://10.0.0.3/proxy.pac", ""}},
        {"KDE WPAD", "true", "ProxyType=3\n", "http://10.0.0.1:3128", {"kde", "wpad", "", ""}},
        {"KDE says variables",
         "true",
         "ProxyType=4\n",
         "http://10.0.0.1:3128",
         {"kde", "variables", "", "http://10.0.0.1:3128"}},
        {"KDE session without settings", "true", nullptr, nullptr, {"kde", "none", "", ""}},
        {"settings without a KDE session",
         nullptr,
         "ProxyType=1\nhttpProxy=http://h 1\n",
         nullptr,
         {"none", "none", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment variables;  // desktop sessions' variables too
        TempDir config("vemo-proxy-settings");
        variables.Set("XDG_CONFIG_HOME", config.path());
        if (c.kdeSession != nullptr) {
            variables.Set("KDE_FULL_SESSION", c.kdeSession);
        }
        if (c.httpProxy != nullptr) {
            variables.Set("http_proxy", c.httpProxy);
        }
        if (c.kioslaverc != nullptr) {
            std::ofstream(config.path() + "/kioslaverc")
                << "[Other]\nProxyType=1\n[Proxy Settings]\n"
                << c.kioslaverc;
        }
        const ProxySettings got = ReadProxySettings();
        EXPECT_EQ(got.source, c.want.source);
        EXPECT_EQ(got.mode, c.want.mode);
        EXPECT_EQ(got.pacUrl, c.want.pacUrl);
        EXPECT_EQ(got.proxy, c.want.proxy);
    }
}

}  // namespace

// A desktop session whose settings libproxy has no module for: said, by
// the package the module comes in; nothing when the module is there or no
// desktop session is.
TEST(ProxySettings, SaysWhichDesktopsSettingsCannotBeRead) {
    struct Case {
        const char* name;
        const char* variable;  // the session's variable, or null
        const char* value;
        const char* module;  // the one module installed, or null
        const char* want;    // in the text, or null for no text
    } cases[] = {
        {"GNOME without its module", "DESKTOP_SESSION", "gnome", "config_kde.so",
         "libproxy1-plugin-gsettings"},
        {"GNOME by its session id", "GNOME_DESKTOP_SESSION_ID", "this-is-deprecated", nullptr,
         "libproxy1-plugin-gsettings"},
        {"GNOME with its module", "DESKTOP_SESSION", "gnome", "config_gnome3.so", nullptr},
        {"KDE without its module", "KDE_FULL_SESSION", "true", "config_gnome3.so",
         "libproxy1-plugin-kconfig"},
        {"KDE with its module", "KDE_FULL_SESSION", "true", "config_kde.so", nullptr},
        {"no desktop session", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment variables;
        TempDir modules("vemo-px-modules");
        variables.Set("PX_MODULE_PATH", modules.path());
        if (c.module != nullptr) {
            std::ofstream(modules.path() + "/" + c.module);
        }
        if (c.variable != nullptr) {
            variables.Set(c.variable, c.value);
        }
        const std::string text = UnreadDesktopProxySettings();
        if (c.want == nullptr) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_NE(text.find(c.want), std::string::npos) << text;
        }
    }
}
