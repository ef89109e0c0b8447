// The program started as a process, the way a user starts it: command line,
// display (none, or one that does not answer), single instance, consent,
// the fresh log file, the titles, a log file that cannot be written, a claim
// that cannot be made, and its end by the close box or a signal. Every start
// answers the consent dialog through the test build's hooks
// (hooked_main.cpp); a run, where one is started, runs over fake probes.
// The whole binary runs under private-shm-run, so its instance block is
// private to it; the claim itself is a lock file in the test's runtime
// directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/await_file.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;

const std::string kHeader = "#\r\n# This is vemochecker for vemo-box-mini log file\r\n#\r\n";
const std::string kTitle = "vemo/tavi導入診断ツール (ver" VEMO_PROJECT_VERSION ")";
const std::string kAlreadyRunning = "BOX|0|vemochecker|vemocheckerは既に起動されています";

// The program as the tests start it.
using Proc = ChildProcess;

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = root_ + "/tmp";
        mkdir(tmp_.c_str(), 0700);
        logPath_ = tmp_ + "/vemochecker.log";
        blockName_ = "/vemochecker-" + std::to_string(geteuid());
        claimPath_ = root_ + "/vemochecker.lock";
    }
    void TearDown() override {
        procs_.clear();  // each one still running is killed
        shm_unlink(blockName_.c_str());
    }

    // A control directory of its own for each start.
    std::string NewControl(const std::string& name) {
        std::string dir = root_ + "/" + name;
        mkdir(dir.c_str(), 0700);
        return dir;
    }

    Proc& Start(const std::string& binary, const std::vector<std::string>& args,
                std::map<std::string, std::string> env, const std::string& tag) {
        ChildEnvironment vars = ChildEnvironment::Inherited();
        vars.Set("QT_QPA_PLATFORM", "offscreen");
        vars.Set("TMPDIR", tmp_);
        vars.Set("XDG_RUNTIME_DIR", root_);
        vars.Set("VEMO_SCREENSHOT_DIR", VEMO_SCREENSHOT_DIR);
        vars.Unset("VEMO_TEST_CONSENT");
        for (auto& [k, v] : env) {
            if (v == "<unset>") {
                vars.Unset(k);
            } else {
                vars.Set(k, v);
            }
        }
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), args.begin(), args.end());
        return procs_.emplace_back(
            argv, vars,
            ChildOptions{.in = {ChildStream::kInherit}, .capturePrefix = root_ + "/" + tag});
    }

    Proc& StartHooked(const std::string& consent, const std::string& control,
                      const std::string& binary = VEMO_HOOKED_BINARY) {
        std::map<std::string, std::string> env{{"VEMO_TEST_CONTROL", control}};
        if (!consent.empty()) {
            env["VEMO_TEST_CONSENT"] = consent;
        }
        return Start(binary, {}, env, control.substr(control.rfind('/') + 1));
    }

    // Waits for a record file of the hooks; its text, or "" on time-out.
    static std::string AwaitRecord(const std::string& path, std::chrono::milliseconds limit = 30s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (PathExists(path)) {
                return ReadFileBytes(path);
            }
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }

    void CloseMainWindow(const std::string& control) { std::ofstream(control + "/close") << ""; }

    TempDir rootDir_{"vemo-startup"};
    std::string root_ = rootDir_.path();
    std::string tmp_, logPath_, blockName_, claimPath_;
    std::deque<Proc> procs_;
};

}  // namespace

TEST_F(StartUp, UsageErrorsEndWithStatusTwoBeforeAnythingElse) {
    const std::vector<std::vector<std::string>> cases = {
        {"foo"},
        {"--bogus"},
        {"-x"},
        {"--help", "extra"},
        {"--help", "--version"},
        {"--version", "--version"},
        {"--version=1"},
        {""},
    };
    int n = 0;
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
        Proc& p = Start(VEMO_BINARY, args, {{"VEMO_TEST_CONSENT", "agree"}},
                        "usage" + std::to_string(n++));
        ASSERT_TRUE(p.Wait());
        EXPECT_EQ(p.ExitCode(), 2);
        std::string err = p.Err();
        EXPECT_EQ(err.rfind("vemochecker: ", 0), 0u) << err;
        EXPECT_NE(err.find("Usage: vemochecker [--help | --version]\n"), std::string::npos) << err;
        EXPECT_EQ(p.Out(), "");
    }
    // Nothing else happened: no instance block, no log file.
    EXPECT_FALSE(PathExists(claimPath_));
    EXPECT_FALSE(PathExists(logPath_));
}

TEST_F(StartUp, HelpAndVersionAnswerOnStandardOutput) {
    Proc& help = Start(VEMO_BINARY, {"--help"}, {}, "help");
    Proc& version = Start(VEMO_BINARY, {"--version"}, {{"QT_QPA_PLATFORM", "<unset>"}}, "version");
    ASSERT_TRUE(help.Wait());
    ASSERT_TRUE(version.Wait());
    EXPECT_EQ(help.ExitCode(), 0);
    EXPECT_EQ(help.Out().rfind("Usage: vemochecker [--help | --version]\n", 0), 0u);
    EXPECT_EQ(help.Err(), "");
    EXPECT_EQ(version.ExitCode(), 0);
    EXPECT_EQ(version.Out(), "vemochecker " VEMO_PROJECT_VERSION "\n");
    EXPECT_FALSE(PathExists(logPath_));
}

TEST_F(StartUp, NoDisplaySaysSoInOneLine) {
    Proc& p = Start(
        VEMO_BINARY, {},
        {{"DISPLAY", "<unset>"}, {"WAYLAND_DISPLAY", "<unset>"}, {"QT_QPA_PLATFORM", "<unset>"}},
        "nodisplay");
    ASSERT_TRUE(p.Wait());
    EXPECT_EQ(p.ExitCode(), 1);
    std::string err = p.Err();
    EXPECT_EQ(err.rfind("vemochecker: no display", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(PathExists(claimPath_));
}

// The window lives in a module beside the program: without it (or with a
// file there that is no module) only the window fails, in one line.
TEST_F(StartUp, WithoutItsWindowModuleOnlyTheWindowFails) {
    struct Case {
        const char* name;
        const char* moduleText;  // nullptr: no module beside the program
        const char* error;
    };
    const Case cases[] = {
        {"missing", nullptr,
         "vemochecker: cannot open the window: vemochecker-window.so is not installed (looked "
         "for "},
        {"broken", "not a shared object", "vemochecker: cannot open the window: cannot load "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = NewControl(c.name);
        const std::string program = dir + "/vemochecker";
        const std::string copy = "cp '" + std::string(VEMO_BINARY) + "' '" + program + "'";
        ASSERT_EQ(std::system(copy.c_str()), 0);
        if (c.moduleText != nullptr) {
            std::ofstream(dir + "/vemochecker-window.so") << c.moduleText;
        }
        Proc& version = Start(program, {"--version"}, {}, std::string(c.name) + "-version");
        Proc& window = Start(program, {}, {}, std::string(c.name) + "-window");
        ASSERT_TRUE(version.Wait());
        ASSERT_TRUE(window.Wait());
        EXPECT_EQ(version.ExitCode(), 0);
        EXPECT_EQ(version.Out(), "vemochecker " VEMO_PROJECT_VERSION "\n");
        EXPECT_EQ(window.ExitCode(), 1);
        const std::string err = window.Err();
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(PathExists(claimPath_));
    }
}

TEST_F(StartUp, RefusingTheTermsLeavesThePreviousLogAlone) {
    for (const char* how : {"enter", "escape", "close"}) {
        SCOPED_TRACE(how);
        std::ofstream(logPath_, std::ios::binary) << "the previous run's log\r\n";
        std::string control = NewControl(std::string("refuse-") + how);
        Proc& p = StartHooked(how, control);
        ASSERT_TRUE(p.Wait()) << "the refusal did not end the program";
        EXPECT_EQ(p.ExitCode(), 1);
        std::string dialog = ReadFileBytes(control + "/dialog");
        EXPECT_NE(dialog.find("title=" + kTitle + "\n"), std::string::npos) << dialog;
        EXPECT_NE(dialog.find("focus=同意しない\n"), std::string::npos) << dialog;
        EXPECT_NE(dialog.find("default=同意しない\n"), std::string::npos) << dialog;
        EXPECT_NE(dialog.find("icon=set\n"), std::string::npos) << dialog;
        EXPECT_FALSE(PathExists(control + "/main"));
        EXPECT_EQ(ReadFileBytes(logPath_), "the previous run's log\r\n");
        EXPECT_EQ(p.Err().find("BOX|"), std::string::npos) << p.Err();
        // The refused start gave up its claim.
        EXPECT_FALSE(PathExists(claimPath_));
    }
}

TEST_F(StartUp, AgreeingStartsAFreshLogAndShowsTheWindow) {
    std::ofstream(logPath_, std::ios::binary) << "the previous run's log\r\n";
    std::string control = NewControl("agree");
    Proc& p = StartHooked("agree", control);
    std::string main = AwaitRecord(control + "/main");
    EXPECT_NE(main.find("title=" + kTitle + "\n"), std::string::npos) << main << p.Err();
    EXPECT_NE(main.find("icon=set\n"), std::string::npos) << main;
    EXPECT_EQ(ReadFileBytes(logPath_), kHeader);
    struct stat st {};
    ASSERT_EQ(stat(logPath_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CloseMainWindow(control);
    ASSERT_TRUE(p.Wait());
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_EQ(p.Err().find("BOX|"), std::string::npos) << p.Err();
    // A normal end leaves no block behind.
    EXPECT_FALSE(PathExists(claimPath_));
}

TEST_F(StartUp, SecondInstanceIsTurnedAwayUntilTheFirstEnds) {
    std::ofstream(logPath_, std::ios::binary) << "first instance's log\r\n";
    // The first instance holds the claim while its consent dialog is open.
    std::string firstControl = NewControl("first");
    Proc& first = StartHooked("", firstControl);
    ASSERT_NE(AwaitRecord(firstControl + "/dialog"), "");

    std::string secondControl = NewControl("second");
    Proc& second = StartHooked("agree", secondControl);
    ASSERT_TRUE(second.Wait());
    EXPECT_EQ(second.ExitCode(), 1);
    EXPECT_NE(second.Err().find(kAlreadyRunning + "\n"), std::string::npos) << second.Err();
    EXPECT_FALSE(PathExists(secondControl + "/dialog")) << "the second start reached the dialog";
    EXPECT_EQ(ReadFileBytes(logPath_), "first instance's log\r\n");
    EXPECT_FALSE(first.Wait(0ms)) << "the first instance did not survive";

    // Killed: its claim ends with it.
    first.Kill();
    std::string thirdControl = NewControl("third");
    Proc& third = StartHooked("agree", thirdControl);
    ASSERT_NE(AwaitRecord(thirdControl + "/main"), "") << third.Err();
    EXPECT_EQ(ReadFileBytes(logPath_), kHeader);

    // Ended normally: the next start succeeds as well.
    CloseMainWindow(thirdControl);
    ASSERT_TRUE(third.Wait());
    EXPECT_EQ(third.ExitCode(), 0);
    std::string fourthControl = NewControl("fourth");
    Proc& fourth = StartHooked("escape", fourthControl);
    ASSERT_TRUE(fourth.Wait());
    EXPECT_NE(ReadFileBytes(fourthControl + "/dialog"), "");
    EXPECT_EQ(fourth.Err().find("BOX|"), std::string::npos) << fourth.Err();
}

TEST_F(StartUp, TwoStartsAtTheSameMomentLetExactlyOneThrough) {
    std::string a = NewControl("a");
    std::string b = NewControl("b");
    Proc& pa = StartHooked("", a);
    Proc& pb = StartHooked("", b);
    // One of them ends with the "already running" box; the other sits at the
    // dialog.
    auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end && pa.Wait(0ms) == false &&
           pb.Wait(0ms) == false) {
        std::this_thread::sleep_for(10ms);
    }
    Proc& ended = pa.status() != -1 ? pa : pb;
    Proc& running = pa.status() != -1 ? pb : pa;
    const std::string runningControl = &running == &pa ? a : b;
    const std::string endedControl = &ended == &pa ? a : b;
    ASSERT_NE(ended.status(), -1) << "neither start was refused";
    EXPECT_EQ(ended.ExitCode(), 1);
    EXPECT_NE(ended.Err().find(kAlreadyRunning), std::string::npos) << ended.Err();
    EXPECT_NE(AwaitRecord(runningControl + "/dialog"), "");
    EXPECT_FALSE(PathExists(endedControl + "/dialog"));
    EXPECT_FALSE(running.Wait(0ms));
}

TEST_F(StartUp, ForeignContentInTheBlockDoesNotStopTheStart) {
    int fd = open(claimPath_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "not ours", 8), 8);
    close(fd);
    std::string control = NewControl("foreign");
    Proc& p = StartHooked("escape", control);
    ASSERT_TRUE(p.Wait());
    EXPECT_NE(ReadFileBytes(control + "/dialog"), "") << p.Err();
    EXPECT_EQ(p.Err().find("BOX|"), std::string::npos) << p.Err();
}

TEST_F(StartUp, LogFileThatCannotBeWrittenShowsInternalErrorAndEnds) {
    // A directory where the log file should be: it can be neither removed
    // as a file nor opened for writing.
    ASSERT_EQ(mkdir(logPath_.c_str(), 0700), 0);
    std::string control = NewControl("nolog");
    Proc& p = StartHooked("agree", control);
    ASSERT_TRUE(p.Wait());
    EXPECT_EQ(p.ExitCode(), 1);
    EXPECT_NE(p.Err().find("BOX|3|vemochecker|Internal Error (0x20000100)\n"), std::string::npos)
        << p.Err();
    EXPECT_FALSE(PathExists(control + "/main"));
    EXPECT_FALSE(PathExists(claimPath_));
}

// A display that is named but does not answer (a stale DISPLAY over ssh, a
// crashed session, a dead compositor) is said in one line, as none at all.
TEST_F(StartUp, DisplayThatDoesNotAnswerSaysSoInOneLine) {
    // A Wayland socket left behind by a compositor that is gone.
    const std::string deadSocket = root_ + "/wayland-dead";
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", deadSocket.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    struct Case {
        std::map<std::string, std::string> env;
        std::string line;
    };
    const std::string unset = "<unset>";
    const std::vector<Case> cases = {
        {{{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", unset}, {"QT_QPA_PLATFORM", unset}},
         "vemochecker: no display: the X display ':4711' does not answer\n"},
        {{{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", unset}, {"QT_QPA_PLATFORM", "xcb"}},
         "vemochecker: no display: the X display ':4711' does not answer\n"},
        {{{"DISPLAY", unset}, {"WAYLAND_DISPLAY", deadSocket}, {"QT_QPA_PLATFORM", unset}},
         "vemochecker: no display: the Wayland display '" + deadSocket + "' does not answer\n"},
        {{{"DISPLAY", unset}, {"WAYLAND_DISPLAY", "wayland-dead"}, {"QT_QPA_PLATFORM", "wayland"}},
         "vemochecker: no display: the Wayland display 'wayland-dead' does not answer\n"},
        {{{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", deadSocket}, {"QT_QPA_PLATFORM", unset}},
         "vemochecker: no display: the X display ':4711' does not answer\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Proc& p = Start(VEMO_BINARY, {}, c.env, "dead" + std::to_string(n++));
        ASSERT_TRUE(p.Wait());
        EXPECT_EQ(p.ExitCode(), 1);
        EXPECT_EQ(p.Err(), c.line);
        EXPECT_EQ(p.Out(), "");
        EXPECT_FALSE(PathExists(claimPath_));
        EXPECT_FALSE(PathExists(logPath_));
    }
}

// Only 同意する agrees: a dialog that goes away without an answer refuses.
TEST_F(StartUp, ConsentDialogEndedWithoutAnswerRefuses) {
    std::ofstream(logPath_, std::ios::binary) << "the previous run's log\r\n";
    std::string control = NewControl("hidden");
    Proc& p = StartHooked("hide", control);
    ASSERT_TRUE(p.Wait());
    EXPECT_EQ(p.ExitCode(), 1);
    EXPECT_NE(ReadFileBytes(control + "/dialog"), "");
    EXPECT_FALSE(PathExists(control + "/main"));
    EXPECT_EQ(ReadFileBytes(logPath_), "the previous run's log\r\n");
}

// A claim that cannot be made, for another reason than a running instance,
// is said in a box instead of ending without a word.
TEST_F(StartUp, ClaimThatCannotBeMadeIsSaid) {
    ASSERT_EQ(symlink("/nonexistent/elsewhere", claimPath_.c_str()), 0);
    std::string control = NewControl("noclaim");
    Proc& p = StartHooked("agree", control);
    ASSERT_TRUE(p.Wait());
    EXPECT_EQ(p.ExitCode(), 1);
    EXPECT_NE(p.Err().find("BOX|3|vemochecker|The single-instance lock cannot be taken: " +
                           claimPath_ + ": Too many levels of symbolic links\n"),
              std::string::npos)
        << p.Err();
    EXPECT_FALSE(PathExists(control + "/dialog"));
}

namespace {

// The log's last entry, without its timestamp.
std::string LastEntry(const std::string& log) {
    std::string text = log;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
        text.resize(text.size() - 2);
    }
    const size_t start = text.rfind("\r\n");
    std::string last = start == std::string::npos ? text : text.substr(start + 2);
    return last.size() > 19 ? last.substr(19) : last;  // "2026/12/15 18:04:05"
}

}  // namespace

// The window with a run in its long wait (fake probes): the close box ends
// the process at once with status 0, a signal with 128 + its number after
// the log's last entry; either way a new start right after gets through.
TEST_F(StartUp, WindowEndsPromptlyDuringARun) {
    struct Case {
        const char* how;
        int signo;  // 0: the close box
        int status;
    };
    const Case cases[] = {
        {"close box", 0, 0},
        {"SIGINT", SIGINT, 130},
        {"SIGTERM", SIGTERM, 143},
        {"SIGHUP", SIGHUP, 129},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string control = NewControl("run" + std::to_string(n++));
        Proc& p = Start(VEMO_HOOKED_BINARY, {},
                        {{"VEMO_TEST_CONTROL", control},
                         {"VEMO_TEST_CONSENT", "agree"},
                         {"VEMO_TEST_SCENARIO", "long_wait"}},
                        control.substr(control.rfind('/') + 1));
        ASSERT_NE(AwaitRecord(control + "/main"), "") << p.Err();
        std::ofstream(control + "/start") << "";
        // In the long wait: the favourable basic verdict is written.
        ASSERT_TRUE(AwaitFileContains(logPath_, "Diagnosing remote access availability"))
            << ReadFileBytes(logPath_);
        std::this_thread::sleep_for(200ms);
        const auto asked = std::chrono::steady_clock::now();
        if (c.signo == 0) {
            CloseMainWindow(control);
        } else {
            ASSERT_TRUE(p.Signal(c.signo));
        }
        ASSERT_TRUE(p.Wait(10s));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
        EXPECT_EQ(p.ExitCode(), c.status) << p.status();
        const std::string log = ReadFileBytes(logPath_);
        if (c.signo != 0) {
            EXPECT_EQ(LastEntry(log), std::string("[info]Interrupted by signal ") + c.how + ".")
                << log;
        } else {
            EXPECT_EQ(log.find("Interrupted"), std::string::npos) << log;
        }
        EXPECT_EQ(p.Err().find("BOX|"), std::string::npos) << p.Err();

        const std::string again = NewControl("again" + std::to_string(n));
        Proc& next = StartHooked("agree", again);
        ASSERT_NE(AwaitRecord(again + "/main"), "") << next.Err();
        CloseMainWindow(again);
        ASSERT_TRUE(next.Wait());
        EXPECT_EQ(next.ExitCode(), 0);
    }
}

// A signal while the consent dialog is open refuses, as the close box does:
// the previous log stays, the claim goes, the status says which signal.
TEST_F(StartUp, SignalAtTheConsentDialogRefuses) {
    std::ofstream(logPath_, std::ios::binary) << "the previous run's log\r\n";
    const std::string control = NewControl("signal-dialog");
    Proc& p = StartHooked("", control);
    ASSERT_NE(AwaitRecord(control + "/dialog"), "");
    ASSERT_TRUE(p.Signal(SIGTERM));
    ASSERT_TRUE(p.Wait(10s));
    EXPECT_EQ(p.ExitCode(), 143);
    EXPECT_FALSE(PathExists(control + "/main"));
    EXPECT_EQ(ReadFileBytes(logPath_), "the previous run's log\r\n");
    EXPECT_FALSE(PathExists(claimPath_));
}
