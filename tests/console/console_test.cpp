// Console mode as users and scripts start it: exit statuses and streams,
// the consent on the terminal, the shared single-instance guard, the lines
// against the window's result box for the same run, the JSON report, and
// the progress line on a terminal. The program runs as a process with fake
// probes (console_fake_main.cpp), never against the network; the whole
// binary runs under private-shm-run, so its instance block is its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "console/console_app.h"
#include "console_scenarios.h"
#include "log/log_file.h"
#include "platform/endpoints.h"
#include "platform/resource_text.h"
#include "support/await_file.h"
#include "support/child_process.h"
#include "support/message_box_answerer.h"
#include "support/temp_dir.h"
#include "window/diagnosis_form.h"
#include "window/main_window.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const std::string kAlreadyRunning = "vemochecker: vemocheckerは既に起動されています\n";
const std::string kQuestion = "同意しますか? (y: 同意する / n: 同意しない) [y/n]: ";

std::string Text(unsigned id) {
    return LoadResourceText(id);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Everything written to the terminal whose master side is `master`, until
// every writer has closed its side (EIO) or 15 s of silence; `seen` is
// called with what has come so far after each read. Closes `master`.
std::string ReadTerminal(int master, const std::function<void(const std::string&)>& seen = {}) {
    std::string tty;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 15000) <= 0) {
            break;
        }
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        tty.append(buf, static_cast<size_t>(n));
        if (seen) {
            seen(tty);
        }
    }
    close(master);
    return tty;
}

// The program as the tests start it.
using Proc = ChildProcess;

class Console : public ::testing::Test {
protected:
    void TearDown() override {
        procs_.clear();  // each one still running is killed, before its directory goes
    }

    // Starts `binary` with `args`; standard input is a pipe the test
    // writes `input` to (and keeps open while `keepStdin`), standard output
    // and error go to files, or standard error to `errFd` when given.
    Proc& Start(const std::vector<std::string>& args, const std::string& scenario,
                const std::string& input, bool keepStdin = false,
                const std::string& binary = VEMO_CONSOLE_BINARY, int errFd = -1,
                const std::vector<std::string>& extraEnv = {}, int outFd = -1, int inFd = -1) {
        ChildEnvironment env = ChildEnvironment::Inherited();
        for (const std::string& name : dropEnv_) {
            env.Unset(name);
        }
        env.UnsetStartingWith("VEMO_TEST_");
        env.Set("TMPDIR", root_);
        env.Set("VEMO_TEST_SCENARIO", scenario);
        if (dropEnv_.empty()) {
            env.Set("QT_QPA_PLATFORM", "offscreen");
        }
        env.Set("XDG_RUNTIME_DIR", root_);
        for (const std::string& given : extraEnv) {  // given ones win
            env.Set(given);
        }
        std::vector<std::string> argv{"vemochecker"};  // as users call it
        argv.insert(argv.end(), args.begin(), args.end());
        const auto stream = [](int fd, ChildStream otherwise) {
            return fd >= 0 ? ChildStream::Fd(fd) : otherwise;
        };
        Proc& p = procs_.emplace_back(
            argv, env,
            ChildOptions{.in = stream(inFd, {ChildStream::kCapture}),
                         .out = stream(outFd, {ChildStream::kCapture}),
                         .err = stream(errFd, {ChildStream::kCapture}),
                         .program = binary,
                         .capturePrefix = root_ + "/" + std::to_string(procs_.size())});
        if (!input.empty()) {
            EXPECT_TRUE(p.Write(input));
        }
        if (!keepStdin) {
            p.CloseStdin();
        }
        return p;
    }

    // Runs to the end.
    Proc& Run(const std::vector<std::string>& args, const std::string& scenario = "pass",
              const std::string& input = "") {
        Proc& p = Start(args, scenario, input);
        EXPECT_TRUE(p.Wait()) << "did not end";
        return p;
    }

    // Waits until `p` has asked its question (it then holds the instance).
    static bool AwaitQuestion(const Proc& p) {
        for (int i = 0; i < 3000; ++i) {
            if (p.Err().find(kQuestion) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static std::vector<std::string> ConsoleArgs(const ConsoleScenario& scenario,
                                                bool json = false) {
        std::vector<std::string> args{"--console", "--accept-terms"};
        if (scenario.remoteAccess) {
            args.push_back("--remote-access");
        }
        if (json) {
            args.push_back("--json");
        }
        return args;
    }

    TempDir rootDir_{"vemo-console"};
    std::string root_ = rootDir_.path();
    std::string logPath_ = root_ + "/vemochecker.log";
    std::deque<Proc> procs_;
    std::vector<std::string> dropEnv_;  // left out of the environment (with no Qt platform)
};

const ConsoleScenario& Scenario(const std::string& name) {
    for (const ConsoleScenario& s : ConsoleScenarios()) {
        if (s.name == name) {
            return s;
        }
    }
    throw std::out_of_range(name);
}

}  // namespace

TEST_F(Console, UsageErrorsEndWithStatusTwoBeforeAnythingElse) {
    const std::vector<std::vector<std::string>> cases = {
        {"--json"},
        {"--accept-terms"},
        {"--remote-access"},
        {"--console", "extra"},
        {"--console", "--console"},
        {"--console", "--json", "--json"},
        {"--console", "--bogus"},
        {"--console", "--help"},
        {"--version", "--console"},
        {"--bundle", "x.tar.gz"},
        {"--console", "--force"},
        {"--console", "--bundle"},
        {"--console", "--bundle", ""},
        {"--targets", "--bundle", "x.tar.gz"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        Proc& p = Run(args);
        EXPECT_EQ(p.ExitCode(), 2);
        EXPECT_EQ(p.Out(), "");
        EXPECT_EQ(p.Err().rfind("vemochecker: ", 0), 0u) << p.Err();
        EXPECT_NE(p.Err().find("vemochecker --console [--remote-access] "
                               "[--accept-terms] [--json]"),
                  std::string::npos);
    }
    EXPECT_FALSE(PathExists(logPath_));
}

TEST_F(Console, HelpNamesTheOptionsAndExitStatuses) {
    Proc& p = Run({"--help"});
    EXPECT_EQ(p.ExitCode(), 0);
    for (const char* part :
         {"--console", "--remote-access", "--accept-terms", "--json", "--targets", "--bundle FILE",
          "--force", "Exit status:", "  3  the console run ended without a verdict",
          "  4  the console run's verdict names something blocked or failed",
          "  5  standard output (a full disk, a closed pipe) or the bundle could "
          "not"}) {
        EXPECT_NE(p.Out().find(part), std::string::npos) << part;
    }
}

// What a firewall must let through, for an administrator and for scripts:
// no display, no consent, no log file, no check.
TEST_F(Console, TargetsListWhatTheChecksReach) {
    dropEnv_ = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    struct Row {
        const char* protocol;
        std::optional<std::string> host;  // none: the alias
        int port;
        bool viaProxy;
        bool basic;
        bool remoteAccess;
    };
    std::vector<Row> rows = {
        {"tcp", VEMO_BOX_HOST, 8080, true, true, false},
        {"dns", VEMO_HOST_CORP, 53, false, true, false},
        {"dns", VEMO_HOST_TAVI, 53, false, true, false},
        {"dns", VEMO_HOST_SEARCH, 53, false, true, false},
        {"tcp", VEMO_DIAG_SERVER, 80, false, true, false},
        {"tcp", VEMO_DIAG_SERVER, 443, false, true, false},
        {"tcp", VEMO_DIAG_SERVER, 2703, false, true, false},
        {"tcp", VEMO_DIAG_SERVER, 5002, false, true, false},
    };
    for (const char* server : {VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY}) {
        for (int port : {6654, 3654, 5654, 8654, 16654, 36654, 56654}) {
            rows.push_back({"udp", server, port, false, true, true});
        }
        rows.push_back({"tcp", server, 443, false, false, true});
    }
    rows.push_back({"udp", std::nullopt, 6654, false, true, true});
    rows.push_back({"tcp", std::nullopt, 443, false, false, true});
    rows.push_back({"tcp", VEMO_WEB_ORDER_HOST, 8080, true, true, false});

    Proc& text = Run({"--targets"});
    EXPECT_EQ(text.ExitCode(), 0);
    EXPECT_EQ(text.Err(), "");
    std::vector<std::string> lines;
    std::istringstream in(text.Out());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // After the table, the proxy setting a run would follow: none here.
    ASSERT_EQ(lines.size(), rows.size() + 2) << text.Out();
    EXPECT_EQ(lines[rows.size()], "");
    EXPECT_EQ(lines.back(),
              "proxy of the installed vemo-box check and the web-order report: none (no desktop "
              "setting, no proxy variable)");
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::istringstream words(lines[i]);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        // purpose words, protocol, host, port, notes: the protocol is the
        // first of the three column words.
        size_t at = 0;
        while (at < fields.size() && fields[at] != rows[i].protocol) {
            ++at;
        }
        ASSERT_LT(at + 2, fields.size());
        const std::string host = rows[i].host ? *rows[i].host : "(alias,";
        EXPECT_EQ(fields[at + 1], host);
        if (!rows[i].host) {
            EXPECT_NE(lines[i].find("learned during the run"), std::string::npos);
        }
        EXPECT_NE(lines[i].find("  " + std::to_string(rows[i].port)), std::string::npos);
        EXPECT_EQ(lines[i].find("through the proxy") != std::string::npos, rows[i].viaProxy);
        EXPECT_EQ(lines[i].find("basic run only") != std::string::npos, !rows[i].remoteAccess);
        EXPECT_EQ(lines[i].find("remote-access check alone only") != std::string::npos,
                  !rows[i].basic);
    }

    Proc& json = Run({"--targets", "--json"});
    EXPECT_EQ(json.ExitCode(), 0);
    EXPECT_EQ(json.Err(), "");
    Json report;
    ASSERT_NO_THROW(report = Json::parse(json.Out())) << json.Out();
    ASSERT_EQ(report["targets"].size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Json& t = report["targets"][i];
        SCOPED_TRACE(t.dump());
        EXPECT_FALSE(t["purpose"].get<std::string>().empty());
        EXPECT_EQ(t["protocol"], rows[i].protocol);
        if (rows[i].host) {
            EXPECT_EQ(t["host"], *rows[i].host);
        } else {
            EXPECT_TRUE(t["host"].is_null());
        }
        EXPECT_EQ(t["port"], rows[i].port);
        EXPECT_EQ(t["via_proxy"], rows[i].viaProxy);
        Json modes = Json::array();
        if (rows[i].basic) {
            modes.push_back("basic");
        }
        if (rows[i].remoteAccess) {
            modes.push_back("remote_access");
        }
        EXPECT_EQ(t["modes"], modes);
    }

    // Only the two runs' output files: no log file, no claim left behind.
    size_t entries = 0;
    for (const char* name : {"vemochecker.log", "vemochecker.lock"}) {
        EXPECT_FALSE(PathExists(root_ + "/" + name)) << name;
    }
    for (const std::string& name : {std::string("0.out"), std::string("1.out")}) {
        entries += PathExists(root_ + "/" + name) ? 1 : 0;
    }
    EXPECT_EQ(entries, 2u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--targets", "--console"},
          std::vector<std::string>{"--targets", "--accept-terms"},
          std::vector<std::string>{"--targets", "--json", "--remote-access"}}) {
        EXPECT_EQ(Run(args).ExitCode(), 2) << args[1];
    }
}

// In a GNOME session whose setting the installed libproxy cannot read (no
// GNOME module for 0.4, no settings schema for 0.5, or no libproxy at all)
// --targets says so, in its text and in its JSON with the same words.
TEST_F(Console, TargetsWarnOfADesktopSettingThatGoesUnread) {
    TempDir nothing("vemo-no-readers");
    const std::vector<std::string> session = {
        "XDG_CURRENT_DESKTOP=GNOME",       "DESKTOP_SESSION=gnome",
        "GNOME_DESKTOP_SESSION_ID=x",      "PX_MODULE_PATH=" + nothing.path(),
        "XDG_DATA_DIRS=" + nothing.path(), "XDG_DATA_HOME=" + nothing.path()};
    const auto run = [&](const std::vector<std::string>& args) -> Proc& {
        Proc& p = Start(args, "pass", "", false, VEMO_CONSOLE_BINARY, -1, session);
        EXPECT_TRUE(p.Wait()) << "did not end";
        EXPECT_EQ(p.ExitCode(), 0);
        return p;
    };
    const std::string text = run({"--targets"}).Out();
    const std::string prefix =
        "\nproxy of the installed vemo-box check and the web-order report: warning: ";
    const size_t at = text.find(prefix);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find("; none (no desktop setting, no proxy variable)\n", at);
    ASSERT_NE(end, std::string::npos) << text;
    const std::string warning = text.substr(at + prefix.size(), end - at - prefix.size());
    EXPECT_TRUE(warning.starts_with("the GNOME session's proxy settings cannot be read ("))
        << warning;

    const Json report = Json::parse(run({"--targets", "--json"}).Out());
    EXPECT_EQ(report["proxy"]["source"], "none");
    EXPECT_EQ(report["proxy"]["warning"], warning);
}

// How a run ends: status, both streams and the log's last entry.
TEST_F(Console, ExitStatusAndStreamsOfEveryEnd) {
    struct Case {
        const char* scenario;
        int status;
        std::string err;
        const char* lastEntry;
    };
    const std::vector<Case> cases = {
        {"pass", 0, "", "Diagnosis thread is finished."},
        {"http_refused", 4, "", "Diagnosis thread is finished."},
        {"terminated", 3, "", "Diagnosis thread is terminated."},
        {"internal_error", 3, "vemochecker: Internal Error (0x20000101)\n",
         "Diagnosis thread is terminated."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Proc& p = Run({"--console", "--accept-terms"}, c.scenario);
        EXPECT_EQ(p.ExitCode(), c.status);
        EXPECT_EQ(p.Err(), c.err);
        EXPECT_EQ(p.Out().rfind(Text(IDS_HEADING_BASIC) + "\n", 0), 0u) << p.Out();
        const std::string log = ReadFileBytes(logPath_);
        EXPECT_EQ(log.rfind("#\r\n# This is vemochecker for vemo-box-mini log file\r\n#\r\n", 0),
                  0u);
        EXPECT_NE(log.find(std::string(c.lastEntry) + "\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.size() - log.rfind(c.lastEntry), std::string(c.lastEntry).size() + 2);
    }
}

TEST(ConsoleConsent, AnswersAreTrimmedAndCaseBlind) {
    const std::vector<std::pair<ConsentAnswer, std::vector<std::string>>> cases = {
        {ConsentAnswer::kYes, {"y", "YES", " y", "Yes \r", "\t同意する "}},
        {ConsentAnswer::kNo, {"n", " No", "同意しない"}},
        {ConsentAnswer::kAgain, {"", "   ", "ye", "y y", "yes please"}},
    };
    for (const auto& [answer, lines] : cases) {
        for (const std::string& line : lines) {
            EXPECT_EQ(ReadConsentAnswer(line), answer) << "'" << line << "'";
        }
    }
}

TEST_F(Console, ConsentOnTheTerminal) {
    const std::string refusal =
        "vemochecker: the terms of use were not accepted; nothing was checked\n";
    struct Case {
        const char* name;
        std::string input;
        int status;
        size_t questions;
    };
    const std::vector<Case> cases = {
        {"no", "n\n", 1, 1},
        {"NO with blanks", "  NO \n", 1, 1},
        {"end of input", "", 1, 1},
        {"end of input after a wrong answer", "maybe", 1, 2},
        {"yes after a wrong answer", "maybe\ny\n", 0, 2},
        {"YES", "YES\n", 0, 1},
        {"y after a blank", " y\r\n", 0, 1},
        {"yes in Japanese", "同意する\n", 0, 1},
    };
    const std::string paged = root_ + "/paged";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(logPath_, std::ios::binary) << "the previous run's log\r\n";
        // Standard error is a file: no pager, even one that is set.
        Proc& p = Start({"--console"}, "pass", c.input, false, VEMO_CONSOLE_BINARY, -1,
                        {"PAGER=touch " + paged});
        ASSERT_TRUE(p.Wait());
        EXPECT_EQ(p.ExitCode(), c.status);
        EXPECT_FALSE(PathExists(paged));
        const std::string err = p.Err();
        // The terms, then the question, all on standard error.
        EXPECT_EQ(err.rfind("本ツールをご利用いただく前に", 0), 0u);
        EXPECT_LT(err.find("ソフトウェア使用許諾契約書"), err.find("第三者のソフトウェアについて"));
        EXPECT_NE(err.find("END OF TERMS AND CONDITIONS"), std::string::npos);
        EXPECT_EQ(err.find('\r'), std::string::npos);
        EXPECT_EQ(Count(err, kQuestion), c.questions);
        if (c.status == 1) {
            // One line says why nothing happened, and it is the last.
            ASSERT_GE(err.size(), refusal.size());
            EXPECT_EQ(err.substr(err.size() - refusal.size()), refusal);
            EXPECT_EQ(Count(err, refusal), 1u);
            EXPECT_EQ(p.Out(), "");
            EXPECT_EQ(ReadFileBytes(logPath_), "the previous run's log\r\n");
        } else {
            EXPECT_EQ(Count(err, "not accepted"), 0u);
            EXPECT_EQ(p.Out().rfind(Text(IDS_HEADING_BASIC) + "\n", 0), 0u);
            EXPECT_NE(ReadFileBytes(logPath_).find("# This is vemochecker"), std::string::npos);
        }
    }
}

// On a terminal the terms go through the pager, from their start, and the
// question comes after it has ended.
TEST_F(Console, ConsentPagesTheTermsOnATerminal) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string paged = root_ + "/paged";
    Proc& p = Start({"--console"}, "pass", "", false, VEMO_CONSOLE_BINARY, slave,
                    {"PAGER=cat >'" + paged + "'"}, -1, slave);
    close(slave);
    bool answered = false;
    const std::string tty = ReadTerminal(master, [&](const std::string& sofar) {
        if (!answered && sofar.find(kQuestion) != std::string::npos) {
            answered = write(master, "Yes\n", 4) == 4;
        }
    });
    ASSERT_TRUE(p.Wait());
    EXPECT_TRUE(answered) << tty;
    EXPECT_EQ(p.ExitCode(), 0) << tty;
    const std::string terms = ReadFileBytes(paged);
    EXPECT_EQ(terms.rfind("本ツールをご利用いただく前に", 0), 0u);
    EXPECT_LT(terms.find("ソフトウェア使用許諾契約書"), terms.find("第三者のソフトウェアについて"));
    EXPECT_NE(terms.find("END OF TERMS AND CONDITIONS"), std::string::npos);
    // The terminal got the question, not the terms a second time.
    EXPECT_EQ(tty.find("ソフトウェア使用許諾契約書"), std::string::npos);
    EXPECT_EQ(p.Out().rfind(Text(IDS_HEADING_BASIC) + "\n", 0), 0u);
}

// A start-up that fails after consent: said on standard error, status 1,
// nothing on standard output, whatever the output format.
TEST_F(Console, FailedStartIsStatusOne) {
    ASSERT_EQ(mkdir(logPath_.c_str(), 0700), 0);  // the log file cannot be made
    for (const char* format : {"--console", "--json"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args{"--console", "--accept-terms"};
        if (std::string(format) == "--json") {
            args.push_back(format);
        }
        Proc& p = Run(args);
        EXPECT_EQ(p.ExitCode(), 1);
        EXPECT_EQ(p.Err(), "vemochecker: Internal Error (0x20000100)\n");
        EXPECT_EQ(p.Out(), "");
    }
}

// The console and the window share one instance, whichever came first.
TEST_F(Console, OneInstanceWithTheWindow) {
    Proc& first = Start({"--console"}, "pass", "", true);
    ASSERT_TRUE(AwaitQuestion(first));
    std::ofstream(logPath_, std::ios::app) << "";
    const std::string logBefore = ReadFileBytes(logPath_);

    Proc& second = Run({"--console", "--accept-terms"});
    EXPECT_EQ(second.ExitCode(), 1);
    EXPECT_EQ(second.Err(), kAlreadyRunning);
    EXPECT_EQ(second.Out(), "");
    Proc& window = Start({}, "", "", false, VEMO_HOOKED_BINARY);
    ASSERT_TRUE(window.Wait());
    EXPECT_EQ(window.ExitCode(), 1);
    EXPECT_NE(window.Err().find("BOX|0|vemochecker|vemocheckerは既に起動されています"),
              std::string::npos)
        << window.Err();
    EXPECT_EQ(ReadFileBytes(logPath_), logBefore);

    first.CloseStdin();  // refuses: the instance is free again
    ASSERT_TRUE(first.Wait());
    EXPECT_EQ(first.ExitCode(), 1);

    // The window first (its consent dialog left open), then the console.
    const std::string control = root_ + "/control";
    ASSERT_EQ(mkdir(control.c_str(), 0700), 0);
    Proc& windowFirst =
        Start({}, "", "", false, VEMO_HOOKED_BINARY, -1, {"VEMO_TEST_CONTROL=" + control});
    bool dialogUp = false;
    for (int i = 0; i < 3000 && !dialogUp; ++i) {
        std::this_thread::sleep_for(10ms);
        dialogUp = PathExists(control + "/dialog");
    }
    ASSERT_TRUE(dialogUp) << windowFirst.Err();
    Proc& console = Run({"--console", "--accept-terms"});
    EXPECT_EQ(console.ExitCode(), 1);
    EXPECT_EQ(console.Err(), kAlreadyRunning);
    EXPECT_EQ(console.Out(), "");
    windowFirst.Signal(SIGTERM);
    windowFirst.Wait();
}

// Ctrl-C, kill and a logout in the middle of a run's long wait: the log's
// last entry says which signal, the status is 128 + its number, nothing
// more reaches standard output, and the next start gets through at once.
TEST_F(Console, SignalDuringALongWaitEndsTheRunAtOnce) {
    struct Case {
        int signo;
        const char* name;
    };
    for (const Case& c :
         {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        unlink(logPath_.c_str());  // the last start's log must not count
        Proc& p = Start({"--console", "--accept-terms"}, "long_wait", "");
        ASSERT_TRUE(AwaitFileContains(logPath_, "Diagnosing remote access availability"))
            << ReadFileBytes(logPath_);
        std::this_thread::sleep_for(200ms);
        const std::string out = p.Out();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(p.Signal(c.signo));
        ASSERT_TRUE(p.Wait(10s));
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
        EXPECT_EQ(p.ExitCode(), 128 + c.signo) << p.status();
        EXPECT_EQ(p.Out(), out);
        EXPECT_EQ(p.Err(), "");
        const std::string log = ReadFileBytes(logPath_);
        const std::string last = std::string("[info]Interrupted by signal ") + c.name + ".\r\n";
        ASSERT_GE(log.size(), last.size());
        EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
        EXPECT_EQ(Count(log, "Interrupted"), 1u);

        Proc& next = Run({"--console", "--accept-terms"});
        EXPECT_EQ(next.ExitCode(), 0) << next.Err();
    }
}

// A signal while the terms wait for an answer: no log is touched.
TEST_F(Console, SignalAtTheQuestionLeavesTheLogAlone) {
    std::ofstream(logPath_, std::ios::binary) << "the previous run's log\r\n";
    Proc& p = Start({"--console"}, "pass", "", true);
    ASSERT_TRUE(AwaitQuestion(p));
    ASSERT_TRUE(p.Signal(SIGINT));
    ASSERT_TRUE(p.Wait(10s));
    EXPECT_EQ(p.ExitCode(), 130);
    EXPECT_EQ(p.Out(), "");
    EXPECT_EQ(ReadFileBytes(logPath_), "the previous run's log\r\n");
    Proc& next = Run({"--console", "--accept-terms"});
    EXPECT_EQ(next.ExitCode(), 0) << next.Err();
}

// The window's result box after the same run, on the offscreen platform.
std::string ResultBoxOf(const ConsoleScenario& scenario, const std::string& logPath) {
    ProcessLog().SetPath(logPath.c_str());
    QPointer<MainWindow> frame = new MainWindow(QString(), ProcessLog());
    DiagnosisForm* form = &frame->form();
    form->controller().SetRun(ScenarioThreadProc(scenario.name));
    frame->show();
    // The box goes with the window after a terminated run: keep its text.
    QString text;
    QObject::connect(&form->resultBox(), &QPlainTextEdit::textChanged, form,
                     [&text, form] { text = form->resultBox().toPlainText(); });
    form->StartDiagnosis(scenario.remoteAccess);
    EXPECT_TRUE(QTest::qWaitFor([] { return DiagnosisController::RunsGoing() == 0; }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(frame.isNull(), scenario.status == 3) << scenario.name;
    delete frame.data();
    return text.toStdString();
}

TEST_F(Console, PrintedLinesAreTheResultBoxLines) {
    for (const ConsoleScenario& scenario : ConsoleScenarios()) {
        SCOPED_TRACE(scenario.name);
        Proc& p = Run(ConsoleArgs(scenario), scenario.name);
        EXPECT_EQ(p.ExitCode(), scenario.status);
        const std::string box = ResultBoxOf(scenario, root_ + "/window.log");
        ASSERT_FALSE(box.empty());
        EXPECT_EQ(p.Out(), box);
    }
    // Spot checks that the box itself shows what the run wrote.
    const std::string pass = ReadFileBytes(procs_.front().outPath());
    EXPECT_EQ(pass, Text(IDS_HEADING_BASIC) + "\n" + Text(IDS_CAN_INTRODUCE) + "\n\n" +
                        Text(IDS_HEADING_OPTION) + "\n" + Text(IDS_RAS_OK) + "\n");
}

// A scenario's JSON report, one row a scenario, as the lab keeps its
// scenarios: what a script acts on without string ids (the two verdicts of
// the summary, the check that failed first with its target, the dropped
// UDP port named, and every stage in the run's order, "*" marking one
// skipped), and for the runs whose lines are pinned, the report's body:
// mode, outcome, the lines by string id, the stages reached with their
// results, the remote-access part and the web order.
namespace {

struct ReportBody {
    const char* mode;
    const char* outcome;
    std::vector<std::optional<unsigned>> ids;  // of the lines, in order
    std::vector<std::pair<std::string, std::optional<int>>> stages;
    std::optional<std::pair<int, int>> remoteAccess;  // outcome, verdict
    std::optional<bool> webOrderAccepted;
};

struct ScenarioReport {
    const char* scenario;
    Json basic;
    Json remoteAccess;
    Json failed;
    std::vector<std::string> order;
    std::optional<ReportBody> body;
};

std::vector<ScenarioReport> ScenarioReports() {
    auto check = [](const char* stage, const char* protocol, const std::string& host, int port) {
        return Json{
            {"stage", stage}, {"row", 1}, {"protocol", protocol}, {"host", host}, {"port", port}};
    };
    const std::vector<std::string> basic = {
        "installed_service/1", "name_resolution/1", "http/1",         "https/1",
        "service_port/1",      "service_port/2",    "remote_access/1"};
    // A basic run that stopped after its first `reached` stages.
    auto stoppedAfter = [&basic](size_t reached) {
        std::vector<std::string> order = basic;
        for (size_t i = reached; i < order.size(); ++i) {
            order[i] += "*";
        }
        return order;
    };
    // Every stage of a basic run reached and passed, the remote-access part
    // with `remoteAccess`.
    auto everyStage = [](int remoteAccess) {
        return std::vector<std::pair<std::string, std::optional<int>>>{
            {"installed_service", 0},
            {"name_resolution", 0},
            {"http", 0},
            {"https", 0},
            {"service_port", 0},
            {"service_port", 0},
            {"remote_access", remoteAccess}};
    };
    const std::optional<unsigned> none;
    return {
        {"pass", "can_introduce", "available", nullptr, basic,
         ReportBody{"basic",
                    "verdict",
                    {IDS_HEADING_BASIC, IDS_CAN_INTRODUCE, none, IDS_HEADING_OPTION, IDS_RAS_OK},
                    everyStage(0),
                    std::pair{0, 0},
                    std::nullopt}},
        {"option",
         nullptr,
         "available",
         nullptr,
         {"remote_access/1"},
         ReportBody{"remote_access",
                    "verdict",
                    {IDS_HEADING_OPTION, IDS_RAS_OPTION_OK},
                    {{"remote_access", 0}},
                    std::pair{0, 0},
                    std::nullopt}},
        {"installed",
         "installed",
         "available",
         check("web_order", "tcp", VEMO_WEB_ORDER_HOST, 8080),
         {"installed_service/1", "name_resolution/1*", "http/1*", "https/1*", "service_port/1*",
          "service_port/2*", "remote_access/1", "web_order/1"},
         ReportBody{"basic",
                    "verdict",
                    {IDS_HEADING_BASIC, IDS_ALREADY_INSTALLED, none, IDS_HEADING_OPTION, IDS_RAS_OK,
                     IDS_WEB_ORDER_FAILED},
                    {{"installed_service", 1}, {"remote_access", 0}, {"web_order", 0}},
                    std::pair{0, 0},
                    false}},
        {"http_refused", "blocked", nullptr, check("http", "tcp", VEMO_DIAG_SERVER, 80),
         stoppedAfter(3),
         ReportBody{"basic",
                    "verdict",
                    {IDS_HEADING_BASIC, IDS_HTTP_REFUSED},
                    {{"installed_service", 0}, {"name_resolution", 0}, {"http", 16}},
                    std::nullopt,
                    std::nullopt}},
        {"https_error", "error", nullptr, check("https", "tcp", VEMO_DIAG_SERVER, 443),
         stoppedAfter(4), std::nullopt},
        {"ras_port_dropped", "can_introduce", "blocked",
         check("remote_access", "udp", "192.0.2.7", 8654), basic, std::nullopt},
        {"ras_mapping", "can_introduce", "mapping_varies",
         check("remote_access", "udp", "192.0.2.7", 6654), basic,
         ReportBody{
             "basic",
             "verdict",
             {IDS_HEADING_BASIC, IDS_CAN_INTRODUCE, none, IDS_HEADING_OPTION, IDS_RAS_MAPPING},
             everyStage(12),
             std::pair{2, 12},
             std::nullopt}},
        {"ras_error", "can_introduce", "error", check("remote_access", "udp", "192.0.2.7", 6654),
         basic, std::nullopt},
        {"terminated", "error", nullptr, check("service_port", "tcp", VEMO_DIAG_SERVER, 2703),
         stoppedAfter(5),
         ReportBody{"basic",
                    "terminated",
                    {IDS_HEADING_BASIC},
                    {{"installed_service", 0},
                     {"name_resolution", 0},
                     {"http", 0},
                     {"https", 0},
                     {"service_port", -1}},
                    std::nullopt,
                    std::nullopt}},
        {"internal_error", "error", nullptr, check("name_resolution", "dns", VEMO_HOST_CORP, 53),
         stoppedAfter(2),
         ReportBody{"basic",
                    "terminated",
                    {IDS_HEADING_BASIC},
                    {{"installed_service", 0}, {"name_resolution", std::nullopt}},
                    std::nullopt,
                    std::nullopt}},
    };
}

// The report's body against its row: the run's fields, its lines, the
// stages it reached, the remote-access part and the web order.
void ExpectReportBody(const Json& json, const ReportBody& c, int status, const std::string& logPath,
                      const std::string& out) {
    EXPECT_EQ(json["program"], "vemochecker");
    EXPECT_EQ(json["version"], VEMO_PROJECT_VERSION);
    EXPECT_EQ(json["mode"], c.mode);
    EXPECT_EQ(json["outcome"], c.outcome);
    EXPECT_EQ(json["exit_status"], status);
    EXPECT_EQ(json["log_file"], logPath);
    // "2026-12-15T18:04:05.123+09:00"
    const std::string started = json["started"];
    EXPECT_EQ(started.size(), 29u) << started;
    EXPECT_EQ(started[10], 'T');
    EXPECT_TRUE(json["duration_seconds"].is_number());
    EXPECT_GE(json["duration_seconds"].get<double>(), 0.0);

    ASSERT_EQ(json["lines"].size(), c.ids.size()) << json["lines"].dump();
    for (size_t i = 0; i < c.ids.size(); ++i) {
        const Json& line = json["lines"][i];
        if (c.ids[i]) {
            EXPECT_EQ(line["id"], *c.ids[i]) << i;
            if (*c.ids[i] != IDS_RAS_OPTION_OK) {
                EXPECT_EQ(line["text"], Text(*c.ids[i])) << i;
            }
        } else {
            EXPECT_TRUE(line["id"].is_null()) << i;
        }
    }
    EXPECT_EQ(json["format"], 1);
    EXPECT_EQ(out.rfind("{\n  \"format\": 1,\n", 0), 0u);  // the first field
    // The stages reached; those not reached are checked with the summary.
    Json reached = Json::array();
    for (const Json& stage : json["stages"]) {
        if (!stage["skipped"].get<bool>()) {
            reached.push_back(stage);
        }
    }
    ASSERT_EQ(reached.size(), c.stages.size()) << json["stages"].dump();
    for (size_t i = 0; i < c.stages.size(); ++i) {
        const Json& stage = reached[i];
        EXPECT_EQ(stage["stage"], c.stages[i].first) << i;
        if (c.stages[i].second) {
            EXPECT_EQ(stage["result"], *c.stages[i].second) << i;
        } else {
            EXPECT_TRUE(stage["result"].is_null()) << i;
        }
        // An error text where a probe failed, and only there.
        EXPECT_EQ(stage["error_text"].get<std::string>().empty(),
                  stage["result"].is_null() || stage["stage"] == "installed_service" ||
                      stage["result"] == (stage["stage"] == "web_order" ? 1 : 0))
            << i;
    }
    if (c.remoteAccess) {
        EXPECT_EQ(json["remote_access"]["outcome"], c.remoteAccess->first);
        EXPECT_EQ(json["remote_access"]["verdict"], c.remoteAccess->second);
        EXPECT_EQ(json["remote_access"]["detail"].get<std::string>().empty(),
                  c.remoteAccess->first == 0);
    } else {
        EXPECT_TRUE(json["remote_access"].is_null());
    }
    if (c.webOrderAccepted) {
        EXPECT_EQ(json["web_order"]["accepted"], *c.webOrderAccepted);
        EXPECT_NE(json["web_order"]["error_text"], "");
    } else {
        EXPECT_TRUE(json["web_order"].is_null());
    }
}

}  // namespace

TEST_F(Console, JsonReportOfEveryScenario) {
    for (const ScenarioReport& c : ScenarioReports()) {
        SCOPED_TRACE(c.scenario);
        Proc& p = Run(ConsoleArgs(Scenario(c.scenario), true), c.scenario);
        const int status = Scenario(c.scenario).status;
        EXPECT_EQ(p.ExitCode(), status);
        Json json;
        ASSERT_NO_THROW(json = Json::parse(p.Out())) << p.Out();
        if (c.body) {
            ExpectReportBody(json, *c.body, status, logPath_, p.Out());
        }
        EXPECT_EQ(json["summary"]["basic"], c.basic);
        EXPECT_EQ(json["summary"]["remote_access"], c.remoteAccess);
        EXPECT_EQ(json["summary"]["failed_check"], c.failed);
        std::vector<std::string> order;
        for (const Json& stage : json["stages"]) {
            const bool skipped = stage["skipped"].get<bool>();
            order.push_back(stage["stage"].get<std::string>() + "/" +
                            std::to_string(stage["row"].get<int>()) + (skipped ? "*" : ""));
            // A skipped stage has no result and no time, a reached one both
            // keys; each names its target, but the remote-access part not
            // yet begun.
            EXPECT_EQ(stage.contains("result"), !skipped) << order.back();
            EXPECT_EQ(stage.contains("duration_ms"), !skipped) << order.back();
            if (!skipped && !stage["result"].is_null()) {
                EXPECT_GE(stage["duration_ms"].get<long long>(), 0) << order.back();
            }
            EXPECT_EQ(stage["target"].is_object(), !skipped || stage["stage"] != "remote_access")
                << order.back();
        }
        EXPECT_EQ(order, c.order);
        if (std::string(c.scenario) == "http_refused") {
            // The failing stage's error text and a line that is no string-table text.
            EXPECT_EQ(json["stages"][2]["error_text"], "HTTP failed (fake:1)\n");
        }
    }
}

TEST_F(Console, JsonKeepsTheErrorTextLineOfResult255) {
    Proc& p = Run({"--console", "--accept-terms", "--json"}, "https_error");
    const Json json = Json::parse(p.Out());
    ASSERT_EQ(json["lines"].size(), 3u);
    EXPECT_EQ(json["lines"][1]["id"], IDS_DIAG_ERROR);
    EXPECT_TRUE(json["lines"][2]["id"].is_null());
    // The box shows the error text and its own line end: one more, empty line.
    EXPECT_EQ(json["lines"][2]["text"], "HTTPS failed (fake:1)\n");
}

// A result that never reached its reader is a status of its own, said on
// standard error; a closed pipe never ends the program silently.
TEST_F(Console, OutputThatCannotBeWrittenIsStatusFive) {
    struct sigaction inherited {};
    sigaction(SIGPIPE, nullptr, &inherited);
    ASSERT_EQ(inherited.sa_handler,
              SIG_DFL);  // else the child would inherit the cure
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    close(pipeFds[0]);  // as `| head -c0` leaves it
    const int closed = pipeFds[1];
    struct Case {
        std::vector<std::string> args;
        int fd;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {{"--targets"}, full, "No space left on device"},
        {{"--targets", "--json"}, closed, "Broken pipe"},
        {{"--help"}, closed, "Broken pipe"},
        {{"--version"}, full, "No space left on device"},
        {{"--console", "--accept-terms", "--json"}, full, "No space left on device"},
        {{"--console", "--accept-terms", "--json"}, closed, "Broken pipe"},
        {{"--console", "--accept-terms"}, closed, "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.reason);
        Proc& p = Start(c.args, "pass", "", false, VEMO_CONSOLE_BINARY, -1, {}, c.fd);
        ASSERT_TRUE(p.Wait());
        EXPECT_TRUE(WIFEXITED(p.status())) << "signal " << WTERMSIG(p.status());
        EXPECT_EQ(p.ExitCode(), 5);
        EXPECT_EQ(p.Err(),
                  std::string("vemochecker: cannot write standard output: ") + c.reason + "\n");
    }
    close(full);
    close(closed);
}

// The bundle of a run: what support needs, read back with tar, of mode
// 0600, and the proxy's user name and password nowhere in it.
TEST_F(Console, BundleHoldsTheRunWithoutProxyPasswords) {
    const std::string bundle = root_ + "/support.tar.gz";
    Proc& p = Start({"--console", "--accept-terms", "--bundle", bundle}, "ras_port_dropped", "",
                    false, VEMO_CONSOLE_BINARY, -1,
                    {"http_proxy=http://alice:s3cret@proxy.example:3128",
                     "HTTPS_PROXY=bob:pa@ss@192.0.2.9:8080", "no_proxy=localhost"});
    ASSERT_TRUE(p.Wait());
    EXPECT_EQ(p.ExitCode(), 4);
    EXPECT_EQ(p.Err(), "");
    EXPECT_EQ(p.Out().rfind(Text(IDS_HEADING_BASIC) + "\n", 0), 0u) << p.Out();
    struct stat st {};
    ASSERT_EQ(stat(bundle.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string listing = root_ + "/listing";
    const std::string dir = root_ + "/x";
    ASSERT_EQ(std::system(("mkdir '" + dir + "' && tar -tzvf '" + bundle + "' > '" + listing +
                           "' && tar -xzf '" + bundle + "' -C '" + dir + "'")
                              .c_str()),
              0);
    const std::string names = ReadFileBytes(listing);
    const std::string top = dir + "/vemochecker-support/";
    for (const char* name :
         {"report.json", "vemochecker.log", "targets.txt", "version.txt", "os-release",
          "interfaces.txt", "route", "ipv6_route", "resolv.conf", "proxy.txt"}) {
        EXPECT_NE(names.find("-rw------- "), std::string::npos);
        EXPECT_NE(names.find(std::string(" vemochecker-support/") + name + "\n"), std::string::npos)
            << name << "\n"
            << names;
        const std::string text = ReadFileBytes(top + name);
        for (const char* secret : {"s3cret", "alice", "pa@ss", "bob"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << name << ": " << secret;
        }
    }
    const Json report = Json::parse(ReadFileBytes(top + "report.json"));
    EXPECT_EQ(report["format"], 1);
    EXPECT_EQ(report["exit_status"], 4);
    EXPECT_EQ(report["summary"]["failed_check"]["port"], 8654);
    EXPECT_EQ(ReadFileBytes(top + "vemochecker.log"), ReadFileBytes(logPath_));
    const std::string targets = Run({"--targets"}).Out();
    EXPECT_EQ(ReadFileBytes(top + "targets.txt"),
              targets.substr(0, targets.find("\n\nproxy of ") + 1));
    EXPECT_EQ(ReadFileBytes(top + "version.txt").rfind("vemochecker " VEMO_PROJECT_VERSION "\n", 0),
              0u);
    EXPECT_NE(ReadFileBytes(top + "version.txt").find(VEMO_RAS_PRIMARY), std::string::npos);
    const std::string proxy = ReadFileBytes(top + "proxy.txt");
    for (const char* line :
         {"http_proxy=http://proxy.example:3128\n", "HTTPS_PROXY=192.0.2.9:8080\n",
          "no_proxy=localhost\n", "https_proxy=(not set)\n"}) {
        EXPECT_NE(proxy.find(line), std::string::npos) << line << proxy;
    }
    // The setting a run follows, and where it comes from.
    EXPECT_NE(proxy.find("from environment (variables): http://proxy.example:3128,"),
              std::string::npos)
        << proxy;
    // The proxy library's own answer, from the same variables.
    EXPECT_NE(proxy.find(":\n  http://proxy.example:3128\n"), std::string::npos) << proxy;
    EXPECT_EQ(proxy.find("s3cret"), std::string::npos) << proxy;
    EXPECT_EQ(proxy.find("pa@ss"), std::string::npos) << proxy;
    EXPECT_EQ(ReadFileBytes(top + "route"), ReadFileBytes("/proc/net/route"));
    EXPECT_FALSE(ReadFileBytes(top + "interfaces.txt").empty());
}

// A path that is taken is refused before the run (no log, no question): an
// existing file unless --force, a symbolic link even with it. A bundle that
// cannot be written after the run is status 5.
TEST_F(Console, BundleRefusedBeforeTheRun) {
    const std::string existing = root_ + "/existing.tar.gz";
    const std::string link = root_ + "/link.tar.gz";
    {
        std::ofstream out(existing);
        out << "keep";
    }
    chmod(existing.c_str(), 0644);
    ASSERT_EQ(symlink(existing.c_str(), link.c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--console", "--bundle", existing},
         "vemochecker: " + existing + ": exists; --force replaces it\n"},
        {{"--console", "--bundle", link, "--force"},
         "vemochecker: " + link + ": is a symbolic link; give the bundle's own path\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        Proc& p = Run(c.args);
        EXPECT_EQ(p.ExitCode(), 1);
        EXPECT_EQ(p.Err(), c.err);  // the question never came
        EXPECT_EQ(p.Out(), "");
        EXPECT_FALSE(PathExists(logPath_));
        EXPECT_EQ(ReadFileBytes(existing), "keep");
    }
    Proc& forced = Run({"--console", "--accept-terms", "--bundle", existing, "--force"});
    EXPECT_EQ(forced.ExitCode(), 0);
    EXPECT_EQ(ReadFileBytes(existing).rfind("\x1f\x8b", 0), 0u);  // gzip
    struct stat st {};
    ASSERT_EQ(stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string nowhere = root_ + "/no/such/dir.tar.gz";
    Proc& lost = Run({"--console", "--accept-terms", "--bundle", nowhere});
    EXPECT_EQ(lost.ExitCode(), 5);
    EXPECT_EQ(lost.Err(), "vemochecker: the support bundle was not written: " + nowhere +
                              ": No such file or directory\n");
    EXPECT_EQ(lost.Out().rfind(Text(IDS_HEADING_BASIC) + "\n", 0), 0u);
}

// What a terminal shows after `bytes`: CR goes back to the line's start,
// ESC [ K clears the rest of the line, LF starts a new one, and other bytes
// overwrite what is under them. Lines without their line ends.
std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> lines{""};
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string& line = lines.back();
        if (bytes.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            if (column < line.size()) {
                line[column] = bytes[i];
            } else {
                line += bytes[i];
            }
            ++column;
        }
    }
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Progress on a terminal only, never in the way of the lines: the step that
// runs with its seconds, a retried exchange's attempt, the delayed exchange
// counting down, nothing left at the end; none for TERM=dumb; and with
// standard output piped to a reader that writes to the same terminal (tee),
// nothing of it mixed into the lines.
TEST_F(Console, ProgressLineOnATerminalOnly) {
    enum class Out { kFile, kPipe, kTeeToTerminal };
    struct Case {
        const char* name;
        const char* term;
        Out out;
        bool json;
        std::vector<std::string> shown;  // drawn on the terminal
        bool anyProgress;
    };
    const std::vector<std::string> steps = {
        "Checking for an installed vemo-box...",
        "Checking name resolution...",
        "Checking HTTP (1)... 1 s",
        "Checking HTTPS (1)...",
        "Checking service port 2703 (1 of 2)...",
        "Checking service port 5002 (2 of 2)...",
        "Checking remote access...",
        "Remote-access exchange 6 of 10...",
        "Remote-access exchange 6 of 10... 1 s",
        "Remote-access exchange 6 of 10, attempt 2 of 2...",
        "Remote-access exchange 6 of 10, attempt 2 of 2... 1 s",
        "Remote-access exchange 10 of 10, delayed answer: 2 s left",
        "Remote-access exchange 10 of 10, delayed answer: 1 s left",
        "Remote-access exchange 10 of 10, attempt 2 of 2, delayed answer: 2 s "
        "left",
        "Remote-access exchange 10 of 10, attempt 2 of 2, delayed answer: 1 s "
        "left"};
    const std::vector<Case> cases = {
        {"output to a file", "xterm", Out::kFile, false, steps, true},
        {"TERM=dumb", "dumb", Out::kFile, false, {}, false},
        {"lines piped", "xterm", Out::kPipe, false, {}, false},
        {"JSON piped", "xterm", Out::kPipe, true, steps, true},
        {"lines through tee to the terminal", "xterm", Out::kTeeToTerminal, false, {}, false},
        {"JSON through tee to the terminal", "xterm", Out::kTeeToTerminal, true, steps, true},
    };
    // Each case waits its exchanges in real seconds: all run at once, each
    // with its own log and single-instance claim.
    struct Running {
        size_t proc = 0;  // in procs_
        std::unique_ptr<ChildProcess> tee;
        std::string teeOut;
        std::future<std::string> tty;
    };
    std::vector<Running> running(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Running& r = running[i];
        SCOPED_TRACE(c.name);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // Only this case's program and tee may hold its terminal, or its
        // reader would wait for the others.
        ASSERT_EQ(fcntl(master, F_SETFD, FD_CLOEXEC), 0);
        ASSERT_EQ(fcntl(slave, F_SETFD, FD_CLOEXEC), 0);
        std::vector<std::string> args{"--console", "--accept-terms"};
        if (c.json) {
            args.push_back("--json");
        }
        const std::string dir = root_ + "/case-" + std::to_string(i);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        int pipeFds[2] = {-1, -1};
        r.teeOut = dir + "/tee.out";
        if (c.out != Out::kFile) {
            ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
            r.tee = std::make_unique<ChildProcess>(
                std::vector<std::string>{"tee", r.teeOut}, ChildEnvironment::Inherited(),
                ChildOptions{.in = ChildStream::Fd(pipeFds[0]),
                             .out = c.out == Out::kTeeToTerminal ? ChildStream::Fd(slave)
                                                                 : ChildStream{ChildStream::kNull},
                             .err = {ChildStream::kInherit}});
            close(pipeFds[0]);
        }
        Start(args, "retried", "", false, VEMO_CONSOLE_BINARY, slave,
              {std::string("TERM=") + c.term, "TMPDIR=" + dir, "XDG_RUNTIME_DIR=" + dir},
              pipeFds[1]);
        r.proc = procs_.size() - 1;
        if (pipeFds[1] >= 0) {
            close(pipeFds[1]);
        }
        close(slave);
        r.tty = std::async(std::launch::async, [master] { return ReadTerminal(master); });
    }
    const std::string plainLines = Run({"--console", "--accept-terms"}, "pass").Out();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Running& r = running[i];
        SCOPED_TRACE(c.name);
        const std::string tty = r.tty.get();
        Proc& p = procs_[r.proc];
        ASSERT_TRUE(p.Wait());
        EXPECT_EQ(p.ExitCode(), 0);
        if (r.tee) {
            EXPECT_TRUE(r.tee->Wait());
        }
        const std::string out = c.out == Out::kFile ? p.Out() : ReadFileBytes(r.teeOut);
        for (const std::string& part : c.shown) {
            EXPECT_NE(tty.find("\r\033[K" + part), std::string::npos) << part;
        }
        EXPECT_EQ(tty.find("Checking") != std::string::npos, c.anyProgress) << tty;
        if (c.anyProgress && c.out != Out::kTeeToTerminal) {
            // Cleared at the end.
            ASSERT_GE(tty.size(), 4u);
            EXPECT_EQ(tty.substr(tty.size() - 4), "\r\033[K");
        }
        // The terminal shows the lines, whole, and nothing else.
        if (c.out == Out::kTeeToTerminal) {
            std::vector<std::string> want;
            std::istringstream in(out);
            for (std::string line; std::getline(in, line);) {
                want.push_back(line);
            }
            EXPECT_EQ(Screen(tty), want) << tty;
        } else if (c.out == Out::kFile) {
            EXPECT_TRUE(Screen(tty).empty()) << tty;
        }
        if (!c.json) {
            EXPECT_EQ(out, plainLines);
        } else {
            EXPECT_TRUE(Json::accept(out)) << out;
        }
    }
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qtApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    MessageBoxAnswerer boxes;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
