// What the real program loads, as the dynamic loader reports it
// (LD_DEBUG=files): no Qt and no GUI library unless it opens a window, and
// then through its window module; the HTTP client's libraries only when a
// run makes its first request, never at start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <cstdlib>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/endpoints.h"
#include "support/await_file.h"
#include "support/child_process.h"
#include "support/ras_plan_servers.h"
#include "support/temp_dir.h"

namespace {

struct Loaded {
    int status = -1;
    // Each file the loader brought in, with how: "needed by ..." (linked)
    // or "dynamically loaded by ..." (dlopen).
    std::map<std::string, std::string> files;

    bool Has(const std::string& name) const { return files.count(name) != 0; }
    // Every file loaded whose name starts with one of `prefixes`.
    std::vector<std::string> Matching(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> found;
        for (const auto& [name, how] : files) {
            const std::string base = name.substr(name.rfind('/') + 1);
            for (const char* prefix : prefixes) {
                if (base.starts_with(prefix)) {
                    found.push_back(name + " (" + how + ")");
                }
            }
        }
        return found;
    }
};

// Qt, and what only a window needs: X, Wayland, fonts, images, OpenGL.
const std::initializer_list<const char*> kGuiLibraries = {
    "libQt6",      "libX",        "libxcb", "libxkbcommon", "libwayland", "libfontconfig",
    "libfreetype", "libharfbuzz", "libpng", "libGL",        "libEGL",     "vemochecker-window"};

// Runs the program with `args` and reads the loader's reports of every
// process on the way (the namespace wrapper's too). With `endOnceThere`,
// the program is sent SIGTERM once that single-instance claim is made (a
// window waits for its user).
Loaded RunLoading(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::string& endOnceThere = "") {
    TempDir dir("vemo-loaded");
    ChildEnvironment childEnv;
    for (const std::string& e : env) {
        childEnv.Set(e);
    }
    // The sanitizers' options reach the program as they reach every test
    // (the suppressions of make test-tsan among them).
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            childEnv.Set(std::string(name) + "=" + value);
        }
    }
    childEnv.Set("TMPDIR", dir.path())
        .Set("PATH", "/usr/bin:/bin")
        .Set("LD_DEBUG", "files")
        .Set("LD_DEBUG_OUTPUT", dir.path() + "/ld");
    ChildProcess child(args, childEnv,
                       {.out = {ChildStream::kNull}, .err = {ChildStream::kInherit}});
    if (!endOnceThere.empty()) {
        // The claim carries the program's name once it is made.
        EXPECT_TRUE(AwaitFileContains(endOnceThere, "vemochecker")) << endOnceThere;
        child.Signal(SIGTERM);
    }
    Loaded loaded;
    EXPECT_TRUE(child.Wait(std::chrono::minutes(5)));  // the test's own time-out ends it first
    loaded.status = child.ExitCode();
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (!entry.path().filename().string().starts_with("ld.")) {
            continue;
        }
        std::istringstream lines(ReadFileBytes(entry.path().string()));
        for (std::string line; std::getline(lines, line);) {
            // "  1234:	file=libx.so.1 [0];  needed by /usr/bin/y [0]"
            const size_t at = line.find("file=");
            const size_t end = line.find(" [", at);
            const size_t how = line.find(";  ", end);
            if (at != std::string::npos && end != std::string::npos && how != std::string::npos) {
                // The first line of a file says why; later ones how it is mapped.
                loaded.files.emplace(line.substr(at + 5, end - at - 5), line.substr(how + 3));
            }
        }
    }
    return loaded;
}

// Loaded by the run that needs them: the HTTP client's libcurl and
// libproxy, the HTTPS check's OpenSSL.
constexpr const char* kHttpLibraries[] = {"libcurl.so.4", "libproxy.so.1"};
const std::initializer_list<const char*> kNetworkLibraries = {"libcurl.", "libproxy.", "libssl.",
                                                              "libcrypto."};

// What needs no window loads neither Qt nor a network library.
TEST(LoadedLibraries, NoWindowNoGuiLibrary) {
    for (const char* option : {"--version", "--help", "--targets"}) {
        SCOPED_TRACE(option);
        const Loaded loaded = RunLoading({VEMO_BINARY, option});
        EXPECT_EQ(loaded.status, 0);
        EXPECT_TRUE(loaded.Has("libc.so.6")) << "the loader's report was not read";
        EXPECT_EQ(loaded.Matching(kGuiLibraries), std::vector<std::string>{});
        EXPECT_EQ(loaded.Matching(kNetworkLibraries), std::vector<std::string>{});
    }
}

// The window's libraries come with its module, loaded when the window
// opens (offscreen: it claims its single instance, asks for consent and
// waits until SIGTERM ends it); the network's wait for a run.
TEST(LoadedLibraries, WindowLoadsQtThroughItsModule) {
    TempDir runtime("vemo-loaded-run");
    const Loaded loaded = RunLoading(
        {VEMO_BINARY}, {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.path()},
        runtime.path() + "/vemochecker.lock");
    EXPECT_EQ(loaded.status, 128 + SIGTERM);
    const std::string module = VEMO_WINDOW_MODULE;
    ASSERT_TRUE(loaded.Has(module)) << "window module not loaded";
    EXPECT_TRUE(loaded.files.at(module).starts_with("dynamically loaded by "))
        << loaded.files.at(module);
    ASSERT_TRUE(loaded.Has("libQt6Widgets.so.6"));
    EXPECT_EQ(loaded.files.at("libQt6Widgets.so.6"), "needed by " + module + " [0]");
    EXPECT_EQ(loaded.Matching(kNetworkLibraries), std::vector<std::string>{});
}

// A remote-access run makes no HTTP request and no TLS connection from
// start to end.
TEST(LoadedLibraries, RemoteAccessRunLoadsNoHttpLibrary) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, "127.0.0.13");
    const Loaded loaded = RunLoading(
        {VEMO_PRIVATE_SHM_RUN, VEMO_BINARY, "--console", "--accept-terms", "--remote-access"});
    EXPECT_EQ(loaded.status, 0);
    EXPECT_TRUE(loaded.Has("libc.so.6")) << "the loader's report was not read";
    EXPECT_EQ(loaded.Matching(kGuiLibraries), std::vector<std::string>{});
    EXPECT_EQ(loaded.Matching(kNetworkLibraries), std::vector<std::string>{});
}

// A basic run asks for the appliance first: that request loads both. With
// no server in the namespace the run's verdict is against (status 4).
TEST(LoadedLibraries, BasicRunLoadsThemAtItsFirstRequest) {
    const Loaded loaded =
        RunLoading({VEMO_PRIVATE_SHM_RUN, VEMO_BINARY, "--console", "--accept-terms"});
    EXPECT_EQ(loaded.status, 4);
    EXPECT_EQ(loaded.Matching(kGuiLibraries), std::vector<std::string>{});
    for (const char* name : kHttpLibraries) {
        ASSERT_TRUE(loaded.Has(name)) << name;
        EXPECT_TRUE(loaded.files.at(name).starts_with("dynamically loaded by "))
            << name << ": " << loaded.files.at(name);
    }
}

}  // namespace
