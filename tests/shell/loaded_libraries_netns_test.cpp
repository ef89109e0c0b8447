// What the real program loads, as the dynamic loader reports it
// (LD_DEBUG=files): the HTTP client's libraries only when a run makes its
// first request, never at start-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/endpoints.h"
#include "support/ras_plan_servers.h"
#include "support/temp_dir.h"

namespace {

struct Loaded {
    int status = -1;
    // Each file the loader brought in, with how: "needed by ..." (linked)
    // or "dynamically loaded by ..." (dlopen).
    std::map<std::string, std::string> files;

    bool Has(const std::string& name) const { return files.count(name) != 0; }
};

// Runs the program with `args` and reads the loader's reports of every
// process on the way (the namespace wrapper's too).
Loaded RunLoading(const std::vector<std::string>& args) {
    TempDir dir("vemo-loaded");
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env{"TMPDIR=" + dir.path(), "PATH=/usr/bin:/bin", "LD_DEBUG=files",
                                 "LD_DEBUG_OUTPUT=" + dir.path() + "/ld"};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Loaded loaded;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    loaded.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

constexpr const char* kHttpLibraries[] = {"libcurl.so.4", "libproxy.so.1"};

TEST(LoadedLibraries, VersionLoadsNoHttpLibrary) {
    const Loaded loaded = RunLoading({VEMO_BINARY, "--version"});
    EXPECT_EQ(loaded.status, 0);
    EXPECT_TRUE(loaded.Has("libQt6Core.so.6")) << "the loader's report was not read";
    for (const char* name : kHttpLibraries) {
        EXPECT_FALSE(loaded.Has(name)) << name << ": " << loaded.files.at(name);
    }
}

// A remote-access run makes no HTTP request from start to end.
TEST(LoadedLibraries, RemoteAccessRunLoadsNoHttpLibrary) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, "127.0.0.13");
    const Loaded loaded = RunLoading(
        {VEMO_PRIVATE_SHM_RUN, VEMO_BINARY, "--console", "--accept-terms", "--remote-access"});
    EXPECT_EQ(loaded.status, 0);
    EXPECT_TRUE(loaded.Has("libQt6Core.so.6")) << "the loader's report was not read";
    for (const char* name : kHttpLibraries) {
        EXPECT_FALSE(loaded.Has(name)) << name << ": " << loaded.files.at(name);
    }
}

// A basic run asks for the appliance first: that request loads both. With
// no server in the namespace the run's verdict is against (status 4).
TEST(LoadedLibraries, BasicRunLoadsThemAtItsFirstRequest) {
    const Loaded loaded =
        RunLoading({VEMO_PRIVATE_SHM_RUN, VEMO_BINARY, "--console", "--accept-terms"});
    EXPECT_EQ(loaded.status, 4);
    for (const char* name : kHttpLibraries) {
        ASSERT_TRUE(loaded.Has(name)) << name;
        EXPECT_TRUE(loaded.files.at(name).starts_with("dynamically loaded by "))
            << name << ": " << loaded.files.at(name);
    }
}

}  // namespace
