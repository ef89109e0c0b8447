/*
 * Checks which proxy setting is reported for a given libproxy generation, desktop session and set
 * of variables, and which desktop settings are reported as unreadable. The table test builds a
 * small world per case from variables and an optional kioslaverc, then passes a hand-made library
 * description to both query functions, so both generations are covered whichever one is installed.
 * The second test looks for the real library instead and compares the result with the version
 * given by the build. Both work through process environment variables, so these must be set before
 * the function under test is called.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/proxy_settings.h"
#include "support/temp_dir.h"
#include "support/tiny_proxy.h"

namespace {

using Generation = ProxyLibrary::Generation;

// The flags after the generation say what that library can read or run, so a case can switch a
// reader off without touching the installed packages.
constexpr ProxyLibrary kModulesAll{Generation::kModules, true, true, true};
// With no reader available, a detected desktop session must lead to a warning naming the package
// to install, while the proxy itself still comes from the variables if they are set.
constexpr ProxyLibrary kModulesNone{Generation::kModules, false, false, false};
constexpr ProxyLibrary kBuiltIn{Generation::kBuiltIn, true, true, true};
// Only the first flag, the GNOME reader, is off. A GNOME session then gets a warning, but
// DESKTOP_SESSION=gnome alone gets none, because this generation does not recognise the session by
// it.
constexpr ProxyLibrary kBuiltInNoSchema{Generation::kBuiltIn, false, true, true};
// The default value stands for no libproxy at all. A desktop session then yields a warning and no
// desktop setting, even when kioslaverc holds a manual proxy.
constexpr ProxyLibrary kMissing{};

// Which setting each libproxy generation follows, what it says, and what
// cannot be read, for the sessions and files a desktop leaves: KDE's
// kioslaverc and the variables (reading GNOME's settings needs GIO's
// keyfile backend, which the lab's scenarios use). The sessions set what
// real ones set; each generation looks at other variables of them.
TEST(ProxySettings, NamesTheSettingEachLibproxyFollows) {
    struct Case {
        const char* name;
        ProxyLibrary library;
        // XDG_CURRENT_DESKTOP may hold a list: "ubuntu:GNOME" has to count as a GNOME session, so
        // comparing the whole value would not be enough.
        std::vector<std::pair<const char*, const char*>> variables;
        const char* kioslaverc;  // its [Proxy Settings], or null for no file
        ProxySettings want;
        const char* unread;  // in the warning, or null for none
    } cases[] = {
        {"nothing set", kModulesAll, {}, nullptr, {"none", "none", "", ""}, nullptr},
        {"0.5, nothing set", kBuiltIn, {}, nullptr, {"none", "none", "", ""}, nullptr},
        {"variables, credentials left out",
         kModulesAll,
         {{"http_proxy", "http://u:p@10.0.0.1:3128"}},
         nullptr,
         {"environment", "variables", "", "http://10.0.0.1:3128"},
         nullptr},
        {"0.5, variables, credentials left out",
         kBuiltIn,
         {{"HTTP_PROXY", "http://u:p@10.0.0.1:3128"}},
         nullptr,
         {"environment", "variables", "", "http://10.0.0.1:3128"},
         nullptr},
        {"all_proxy: 0.4 takes it for http://",
         kModulesAll,
         {{"all_proxy", "http://10.0.0.1:3128"}},
         nullptr,
         {"environment", "variables", "", "http://10.0.0.1:3128"},
         nullptr},
        {"all_proxy: 0.5 reads only http_proxy for http://",
         kBuiltIn,
         {{"all_proxy", "http://10.0.0.1:3128"}},
         nullptr,
         {"none", "none", "", ""},
         nullptr},
        {"KDE manual",
         kModulesAll,
         {{"KDE_FULL_SESSION", "true"}},
         "ProxyType=1\nhttpProxy=http://u:p@10.0.0.2 8080\n",
         {"kde", "manual", "", "http://10.0.0.2:8080"},
         nullptr},
        {"0.5, Plasma 6 manual",
         kBuiltIn,
         {{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "6"}},
         "ProxyType=1\nhttpProxy=http://u:p@10.0.0.2 8080\n",
         {"kde", "manual", "", "http://10.0.0.2:8080"},
         nullptr},
        {"KDE script",
         kModulesAll,
         {{"KDE_FULL_SESSION", "true"}},
         "ProxyType=2\nProxy Config Script=http://10.0.0.3/proxy.pac\nhttpProxy=http://x 1\n",
         {"kde", "pac", "http://10.0.0.3/proxy.pac", ""},
         nullptr},
        {"0.4: the desktop before the variables",
         kModulesAll,
         {{"KDE_FULL_SESSION", "true"}, {"http_proxy", "http://10.0.0.1:3128"}},
         "ProxyType=3\n",
         {"kde", "wpad", "", ""},
         nullptr},
        {"0.5: the variables before the desktop",
         kBuiltIn,
         {{"XDG_CURRENT_DESKTOP", "KDE"}, {"http_proxy", "http://10.0.0.1:3128"}},
         "ProxyType=3\n",
         {"environment", "variables", "", "http://10.0.0.1:3128"},
         nullptr},
        {"KDE says variables",
         kModulesAll,
         {{"KDE_FULL_SESSION", "true"}, {"http_proxy", "http://10.0.0.1:3128"}},
         "ProxyType=4\n",
         {"kde", "variables", "", "http://10.0.0.1:3128"},
         nullptr},
        {"KDE session without settings",
         kModulesAll,
         {{"KDE_FULL_SESSION", "true"}},
         nullptr,
         {"kde", "none", "", ""},
         nullptr},
        {"settings without a KDE session",
         kModulesAll,
         {},
         "ProxyType=1\nhttpProxy=http://h 1\n",
         {"none", "none", "", ""},
         nullptr},
        {"0.4 does not look at XDG_CURRENT_DESKTOP",
         kModulesAll,
         {{"XDG_CURRENT_DESKTOP", "KDE"}},
         "ProxyType=1\nhttpProxy=http://h 1\n",
         {"none", "none", "", ""},
         nullptr},
        {"0.5 does not look at KDE_FULL_SESSION",
         kBuiltIn,
         {{"KDE_FULL_SESSION", "true"}},
         "ProxyType=1\nhttpProxy=http://h 1\n",
         {"none", "none", "", ""},
         nullptr},
        {"0.4 KDE without its module: the variables",
         kModulesNone,
         {{"KDE_FULL_SESSION", "true"}, {"http_proxy", "http://10.0.0.1:3128"}},
         "ProxyType=1\nhttpProxy=http://h 1\n",
         {"environment", "variables", "", "http://10.0.0.1:3128"},
         "libproxy1-plugin-kconfig"},
        {"0.4 GNOME without its module",
         kModulesNone,
         {{"DESKTOP_SESSION", "gnome"}},
         nullptr,
         {"none", "none", "", ""},
         "libproxy1-plugin-gsettings"},
        {"0.4 GNOME by its session id, without its module",
         kModulesNone,
         {{"GNOME_DESKTOP_SESSION_ID", "this-is-deprecated"}},
         nullptr,
         {"none", "none", "", ""},
         "libproxy1-plugin-gsettings"},
        {"0.5 GNOME without its settings schema",
         kBuiltInNoSchema,
         {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"DESKTOP_SESSION", "gnome"}},
         nullptr,
         {"none", "none", "", ""},
         "gsettings-desktop-schemas"},
        {"no libproxy: the variables, as curl reads them",
         kMissing,
         {{"all_proxy", "http://10.0.0.1:3128"}},
         nullptr,
         {"environment", "variables", "", "http://10.0.0.1:3128"},
         nullptr},
        {"no libproxy in a GNOME session",
         kMissing,
         {{"XDG_CURRENT_DESKTOP", "GNOME"}},
         nullptr,
         {"none", "none", "", ""},
         "libproxy1v5"},
        {"no libproxy in a Plasma session",
         kMissing,
         {{"KDE_FULL_SESSION", "true"}},
         "ProxyType=1\nhttpProxy=http://h 1\n",
         {"none", "none", "", ""},
         "the KDE session's"},
        {"0.5 ignores DESKTOP_SESSION",
         kBuiltInNoSchema,
         {{"DESKTOP_SESSION", "gnome"}},
         nullptr,
         {"none", "none", "", ""},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case: the "nothing set" cases hold only if no proxy or desktop
        // variable from the caller's shell or an earlier case is visible.
        ProxyEnvironment environment;  // desktop sessions' variables too
        TempDir config("vemo-proxy-settings");
        // Points the KDE lookup at this case's own directory, so the developer's real kioslaverc
        // cannot decide the result.
        environment.Set("XDG_CONFIG_HOME", config.path());
        for (const auto& [name, value] : c.variables) {
            environment.Set(name, value);
        }
        if (c.kioslaverc != nullptr) {
            // The ProxyType=1 under [Other] is a decoy: a reader that ignored group headers could
            // report "manual" for the script case, whose real value is 2. The stream is a
            // temporary, so the file is flushed and closed at the end of this statement, before it
            // is read.
            std::ofstream(config.path() + "/kioslaverc")
                << "[Other]\nProxyType=1\n[Proxy Settings]\n"
                << c.kioslaverc;
        }
        const ProxySettings got = ReadProxySettings(c.library);
        EXPECT_EQ(got.source, c.want.source);
        EXPECT_EQ(got.mode, c.want.mode);
        EXPECT_EQ(got.pacUrl, c.want.pacUrl);
        EXPECT_EQ(got.proxy, c.want.proxy);
        const std::string unread = UnreadDesktopProxySettings(c.library);
        // Without an expected warning the text must be exactly empty; otherwise a fragment is
        // enough, so the wording around it may change.
        if (c.unread == nullptr) {
            EXPECT_EQ(unread, "");
        } else {
            EXPECT_NE(unread.find(c.unread), std::string::npos) << unread;
        }
    }
}

// The generation the program finds by loading libproxy is the one the
// build was made against; 0.4's modules are what its files say.
TEST(ProxySettings, FindsTheInstalledLibproxy) {
    ProxyEnvironment environment;
    const std::string version = VEMO_TEST_LIBPROXY_VERSION;
    const ProxyLibrary library = ProxyLibraryInstalled();
    if (version.starts_with("0.4")) {
        ASSERT_EQ(library.generation, Generation::kModules);
        TempDir modules("vemo-px-modules");
        environment.Set("PX_MODULE_PATH", modules.path());
        // An empty file is enough, since a module counts by its file name and is not loaded here.
        std::ofstream(modules.path() + "/config_kde.so");
        // Looks again after PX_MODULE_PATH has changed; a remembered first answer would describe
        // the installed modules instead.
        const ProxyLibrary found = ProxyLibraryInstalled();
        // Only the KDE module exists in the directory, so the other two flags must be false even
        // on a machine that has those modules installed elsewhere.
        EXPECT_FALSE(found.gnomeReader);
        EXPECT_TRUE(found.kdeReader);
        EXPECT_FALSE(found.pacRunner);
    } else {
        ASSERT_EQ(library.generation, Generation::kBuiltIn) << version;
        // The GNOME flag is left unchecked because it depends on whether this machine has the
        // settings schema.
        EXPECT_TRUE(library.kdeReader);
        EXPECT_TRUE(library.pacRunner);
    }
}

}  // namespace
