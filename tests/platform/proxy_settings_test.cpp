#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/proxy_settings.h"
#include "support/temp_dir.h"
#include "support/tiny_proxy.h"

namespace {

// Sets variables for one case and puts the old values back after it.
class ScopedEnvironment {
public:
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
    }
    void Set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        saved_.push_back({name, old != nullptr ? old : "", old != nullptr});
        if (value != nullptr) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        std::string value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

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
        ProxyEnvironment variables;
        TempDir config("vemo-proxy-settings");
        ScopedEnvironment env;
        env.Set("XDG_CONFIG_HOME", config.path().c_str());
        env.Set("KDE_FULL_SESSION", c.kdeSession);
        env.Set("DESKTOP_SESSION", nullptr);
        env.Set("GNOME_DESKTOP_SESSION_ID", nullptr);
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
