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
#include <spawn.h>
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
#include <map>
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
#include "log/resource_text.h"
#include "platform/endpoints.h"
#include "shell/diagnosis_window.h"
#include "shell/main_frame.h"
#include "support/await_file.h"
#include "ui/message_box.h"
#include "ui/vemochecker_view.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const std::string kAlreadyRunning = "vemochecker: vemocheckerは既に起動されています\n";
const std::string kQuestion = "同意しますか? (y: 同意する / n: 同意しない) [y/n]: ";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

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

struct Proc {
    pid_t pid = -1;
    int stdinFd = -1;  // the write end of its standard input, or -1
    std::string outPath, errPath;
    int status = -1;

    void CloseStdin() {
        if (stdinFd >= 0) {
            close(stdinFd);
            stdinFd = -1;
        }
    }
    bool Wait(std::chrono::milliseconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (status == -1) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                status = st;
            } else if (std::chrono::steady_clock::now() >= end) {
                return false;
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return true;
    }
    int ExitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    std::string Out() const { return ReadFile(outPath); }
    std::string Err() const { return ReadFile(errPath); }
};

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vemo-console-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        logPath_ = root_ + "/vemochecker.log";
    }
    void TearDown() override {
        for (Proc& p : procs_) {
            p.CloseStdin();
            if (p.status == -1) {
                kill(p.pid, SIGKILL);
                p.Wait();
            }
        }
        std::system(("rm -rf '" + root_ + "'").c_str());
    }

    // Starts `binary` with `args`; standard input is a pipe the test
    // writes `input` to (and keeps open while `keepStdin`), standard output
    // and error go to files, or standard error to `errFd` when given.
    Proc& Start(const std::vector<std::string>& args, const std::string& scenario,
                const std::string& input, bool keepStdin = false,
                const std::string& binary = VEMO_CONSOLE_BINARY, int errFd = -1,
                const std::vector<std::string>& extraEnv = {}, int outFd = -1, int inFd = -1) {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            bool dropped = false;
            for (const std::string& name : dropEnv_) {
                dropped = dropped || kv.rfind(name + "=", 0) == 0;
            }
            for (const std::string& given : extraEnv) {  // given ones win
                dropped = dropped || kv.rfind(given.substr(0, given.find('=') + 1), 0) == 0;
            }
            if (!dropped && kv.rfind("TMPDIR=", 0) != 0 && kv.rfind("VEMO_TEST_", 0) != 0) {
                envStrings.push_back(kv);
            }
        }
        envStrings.push_back("TMPDIR=" + root_);
        envStrings.push_back("VEMO_TEST_SCENARIO=" + scenario);
        if (dropEnv_.empty()) {
            envStrings.push_back("QT_QPA_PLATFORM=offscreen");
        }
        envStrings.push_back("XDG_RUNTIME_DIR=" + root_);
        envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& s : envStrings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argStrings{"vemochecker"};  // as users call it
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argStrings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);

        Proc p;
        const std::string tag = std::to_string(procs_.size());
        p.outPath = root_ + "/" + tag + ".out";
        p.errPath = root_ + "/" + tag + ".err";
        int in[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, inFd >= 0 ? inFd : in[0], 0);
        if (outFd >= 0) {
            posix_spawn_file_actions_adddup2(&fa, outFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&fa, 1, p.outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        if (errFd >= 0) {
            posix_spawn_file_actions_adddup2(&fa, errFd, 2);
        } else {
            posix_spawn_file_actions_addopen(&fa, 2, p.errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        EXPECT_EQ(posix_spawn(&p.pid, binary.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        p.stdinFd = in[1];
        if (!input.empty()) {
            EXPECT_EQ(write(p.stdinFd, input.data(), input.size()),
                      static_cast<ssize_t>(input.size()));
        }
        if (!keepStdin) {
            p.CloseStdin();
        }
        procs_.push_back(p);
        return procs_.back();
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

    std::string root_, logPath_;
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
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        Proc& p = Run(args);
        EXPECT_EQ(p.ExitCode(), 2);
        EXPECT_EQ(p.Out(), "");
        EXPECT_EQ(p.Err().rfind("vemochecker: ", 0), 0u) << p.Err();
        EXPECT_NE(p.Err().find("vemochecker --console [--remote-access] [--accept-terms] [--json]"),
                  std::string::npos);
    }
    EXPECT_FALSE(Exists(logPath_));
}

TEST_F(Console, HelpNamesTheOptionsAndExitStatuses) {
    Proc& p = Run({"--help"});
    EXPECT_EQ(p.ExitCode(), 0);
    for (const char* part :
         {"--console", "--remote-access", "--accept-terms", "--json", "--targets",
          "Exit status:", "  3  the console run ended without a verdict"}) {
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
    ASSERT_EQ(lines.size(), rows.size()) << text.Out();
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
        EXPECT_FALSE(Exists(root_ + "/" + name)) << name;
    }
    for (const std::string& name : {std::string("0.out"), std::string("1.out")}) {
        entries += Exists(root_ + "/" + name) ? 1 : 0;
    }
    EXPECT_EQ(entries, 2u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--targets", "--console"},
          std::vector<std::string>{"--targets", "--accept-terms"},
          std::vector<std::string>{"--targets", "--json", "--remote-access"}}) {
        EXPECT_EQ(Run(args).ExitCode(), 2) << args[1];
    }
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
        {"http_refused", 0, "", "Diagnosis thread is finished."},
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
        const std::string log = ReadFile(logPath_);
        EXPECT_EQ(log.rfind("#\r\n# This is vemochecker for vemo-box-mini log file\r\n#\r\n", 0),
                  0u);
        EXPECT_NE(log.find(std::string(c.lastEntry) + "\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.size() - log.rfind(c.lastEntry), std::string(c.lastEntry).size() + 2);
    }
}

TEST(ConsoleConsent, AnswersAreTrimmedAndCaseBlind) {
    const std::vector<std::pair<std::string, ConsentAnswer>> cases = {
        {"y", ConsentAnswer::kYes},
        {"YES", ConsentAnswer::kYes},
        {" y", ConsentAnswer::kYes},
        {"Yes \r", ConsentAnswer::kYes},
        {"\t同意する ", ConsentAnswer::kYes},
        {"n", ConsentAnswer::kNo},
        {" No", ConsentAnswer::kNo},
        {"同意しない", ConsentAnswer::kNo},
        {"", ConsentAnswer::kAgain},
        {"   ", ConsentAnswer::kAgain},
        {"ye", ConsentAnswer::kAgain},
        {"y y", ConsentAnswer::kAgain},
        {"yes please", ConsentAnswer::kAgain},
    };
    for (const auto& [line, answer] : cases) {
        EXPECT_EQ(ReadConsentAnswer(line), answer) << "'" << line << "'";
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
        EXPECT_FALSE(Exists(paged));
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
            EXPECT_EQ(ReadFile(logPath_), "the previous run's log\r\n");
        } else {
            EXPECT_EQ(Count(err, "not accepted"), 0u);
            EXPECT_EQ(p.Out().rfind(Text(IDS_HEADING_BASIC) + "\n", 0), 0u);
            EXPECT_NE(ReadFile(logPath_).find("# This is vemochecker"), std::string::npos);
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
    const std::string terms = ReadFile(paged);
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
    const std::string logBefore = ReadFile(logPath_);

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
    EXPECT_EQ(ReadFile(logPath_), logBefore);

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
        dialogUp = Exists(control + "/dialog");
    }
    ASSERT_TRUE(dialogUp) << windowFirst.Err();
    Proc& console = Run({"--console", "--accept-terms"});
    EXPECT_EQ(console.ExitCode(), 1);
    EXPECT_EQ(console.Err(), kAlreadyRunning);
    EXPECT_EQ(console.Out(), "");
    kill(windowFirst.pid, SIGTERM);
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
            << ReadFile(logPath_);
        std::this_thread::sleep_for(200ms);
        const std::string out = p.Out();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(p.pid, c.signo), 0);
        ASSERT_TRUE(p.Wait(10s));
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
        EXPECT_EQ(p.ExitCode(), 128 + c.signo) << p.status;
        EXPECT_EQ(p.Out(), out);
        EXPECT_EQ(p.Err(), "");
        const std::string log = ReadFile(logPath_);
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
    ASSERT_EQ(kill(p.pid, SIGINT), 0);
    ASSERT_TRUE(p.Wait(10s));
    EXPECT_EQ(p.ExitCode(), 130);
    EXPECT_EQ(p.Out(), "");
    EXPECT_EQ(ReadFile(logPath_), "the previous run's log\r\n");
    Proc& next = Run({"--console", "--accept-terms"});
    EXPECT_EQ(next.ExitCode(), 0) << next.Err();
}

// The window's result box after the same run, on the offscreen platform.
std::string ResultBoxOf(const ConsoleScenario& scenario, const std::string& logPath) {
    ProcessLog().SetPath(logPath.c_str());
    DiagnosisWindow window = CreateDiagnosisWindow();
    QPointer<CMainFrame> frame = window.frame;
    window.view->controller().SetRun(ScenarioThreadProc(scenario.name));
    frame->show();
    // The box goes with the window after a terminated run: keep its text.
    QString text;
    QObject::connect(&window.view->resultEdit, &QPlainTextEdit::textChanged, window.view,
                     [&text, view = window.view] { text = view->resultEdit.toPlainText(); });
    if (scenario.remoteAccess) {
        window.view->OnRemoteAccessCheck();
    } else {
        window.view->OnStartDiagnosis();
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return CVemoCheckerView::RunningWorkers() == 0; }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(frame.isNull(), !scenario.verdict) << scenario.name;
    delete frame.data();
    return text.toStdString();
}

TEST_F(Console, PrintedLinesAreTheResultBoxLines) {
    for (const ConsoleScenario& scenario : ConsoleScenarios()) {
        SCOPED_TRACE(scenario.name);
        Proc& p = Run(ConsoleArgs(scenario), scenario.name);
        EXPECT_EQ(p.ExitCode(), scenario.verdict ? 0 : 3);
        const std::string box = ResultBoxOf(scenario, root_ + "/window.log");
        ASSERT_FALSE(box.empty());
        EXPECT_EQ(p.Out(), box);
    }
    // Spot checks that the box itself shows what the run wrote.
    const std::string pass = ReadFile(procs_.front().outPath);
    EXPECT_EQ(pass, Text(IDS_HEADING_BASIC) + "\n" + Text(IDS_CAN_INTRODUCE) + "\n\n" +
                        Text(IDS_HEADING_OPTION) + "\n" + Text(IDS_RAS_OK) + "\n");
}

TEST_F(Console, JsonReportCarriesTheRun) {
    struct Case {
        const char* scenario;
        const char* mode;
        const char* outcome;
        int status;
        std::vector<std::optional<unsigned>> ids;  // of the lines, in order
        std::vector<std::pair<std::string, std::optional<int>>> stages;
        std::optional<std::pair<int, int>> remoteAccess;  // outcome, verdict
        std::optional<bool> webOrderAccepted;
    };
    const std::optional<unsigned> none;
    const std::vector<Case> cases = {
        {"pass",
         "basic",
         "verdict",
         0,
         {IDS_HEADING_BASIC, IDS_CAN_INTRODUCE, none, IDS_HEADING_OPTION, IDS_RAS_OK},
         {{"installed_service", 0},
          {"name_resolution", 0},
          {"http", 0},
          {"https", 0},
          {"service_port", 0},
          {"service_port", 0},
          {"remote_access", 0}},
         std::pair{0, 0},
         std::nullopt},
        {"http_refused",
         "basic",
         "verdict",
         0,
         {IDS_HEADING_BASIC, IDS_HTTP_REFUSED},
         {{"installed_service", 0}, {"name_resolution", 0}, {"http", 16}},
         std::nullopt,
         std::nullopt},
        {"installed",
         "basic",
         "verdict",
         0,
         {IDS_HEADING_BASIC, IDS_ALREADY_INSTALLED, none, IDS_HEADING_OPTION, IDS_RAS_OK,
          IDS_WEB_ORDER_FAILED},
         {{"installed_service", 1}, {"remote_access", 0}, {"web_order", 0}},
         std::pair{0, 0},
         false},
        {"option",
         "remote_access",
         "verdict",
         0,
         {IDS_HEADING_OPTION, IDS_RAS_OPTION_OK},
         {{"remote_access", 0}},
         std::pair{0, 0},
         std::nullopt},
        {"ras_mapping",
         "basic",
         "verdict",
         0,
         {IDS_HEADING_BASIC, IDS_CAN_INTRODUCE, none, IDS_HEADING_OPTION, IDS_RAS_MAPPING},
         {{"installed_service", 0},
          {"name_resolution", 0},
          {"http", 0},
          {"https", 0},
          {"service_port", 0},
          {"service_port", 0},
          {"remote_access", 12}},
         std::pair{2, 12},
         std::nullopt},
        {"terminated",
         "basic",
         "terminated",
         3,
         {IDS_HEADING_BASIC},
         {{"installed_service", 0},
          {"name_resolution", 0},
          {"http", 0},
          {"https", 0},
          {"service_port", -1}},
         std::nullopt,
         std::nullopt},
        {"internal_error",
         "basic",
         "terminated",
         3,
         {IDS_HEADING_BASIC},
         {{"installed_service", 0}, {"name_resolution", std::nullopt}},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Proc& p = Run(ConsoleArgs(Scenario(c.scenario), true), c.scenario);
        EXPECT_EQ(p.ExitCode(), c.status);
        Json json;
        ASSERT_NO_THROW(json = Json::parse(p.Out())) << p.Out();
        EXPECT_EQ(json["program"], "vemochecker");
        EXPECT_EQ(json["version"], VEMO_PROJECT_VERSION);
        EXPECT_EQ(json["mode"], c.mode);
        EXPECT_EQ(json["outcome"], c.outcome);
        EXPECT_EQ(json["exit_status"], c.status);
        EXPECT_EQ(json["log_file"], logPath_);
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
        ASSERT_EQ(json["stages"].size(), c.stages.size()) << json["stages"].dump();
        for (size_t i = 0; i < c.stages.size(); ++i) {
            const Json& stage = json["stages"][i];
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
    // The failing stage's error text and a line that is no string-table text.
    const Json refused = Json::parse(procs_[1].Out());
    EXPECT_EQ(refused["stages"][2]["error_text"], "HTTP failed (fake:1)\n");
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
        "Remote-access exchange 10 of 10, attempt 2 of 2, delayed answer: 2 s left",
        "Remote-access exchange 10 of 10, attempt 2 of 2, delayed answer: 1 s left"};
    const std::vector<Case> cases = {
        {"output to a file", "xterm", Out::kFile, false, steps, true},
        {"TERM=dumb", "dumb", Out::kFile, false, {}, false},
        {"lines piped", "xterm", Out::kPipe, false, {}, false},
        {"JSON piped", "xterm", Out::kPipe, true, steps, true},
        {"lines through tee to the terminal", "xterm", Out::kTeeToTerminal, false, {}, false},
        {"JSON through tee to the terminal", "xterm", Out::kTeeToTerminal, true, steps, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        std::vector<std::string> args{"--console", "--accept-terms"};
        if (c.json) {
            args.push_back("--json");
        }
        int pipeFds[2] = {-1, -1};
        pid_t tee = -1;
        const std::string teeOut = root_ + "/tee-" + std::to_string(procs_.size()) + ".out";
        if (c.out != Out::kFile) {
            ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, pipeFds[0], 0);
            if (c.out == Out::kTeeToTerminal) {
                posix_spawn_file_actions_adddup2(&fa, slave, 1);
            } else {
                posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            }
            std::string teePath = "tee";
            std::string teeArg = teeOut;
            char* teeArgv[] = {teePath.data(), teeArg.data(), nullptr};
            ASSERT_EQ(posix_spawnp(&tee, "tee", &fa, nullptr, teeArgv, environ), 0);
            posix_spawn_file_actions_destroy(&fa);
            close(pipeFds[0]);
        }
        Proc& p = Start(args, "retried", "", false, VEMO_CONSOLE_BINARY, slave,
                        {std::string("TERM=") + c.term}, pipeFds[1]);
        if (pipeFds[1] >= 0) {
            close(pipeFds[1]);
        }
        close(slave);
        const std::string tty = ReadTerminal(master);
        ASSERT_TRUE(p.Wait());
        EXPECT_EQ(p.ExitCode(), 0);
        if (tee > 0) {
            int st = 0;
            waitpid(tee, &st, 0);
        }
        const std::string out = c.out == Out::kFile ? p.Out() : ReadFile(teeOut);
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
            EXPECT_EQ(out, Run({"--console", "--accept-terms"}, "pass").Out());
        } else {
            EXPECT_NO_THROW(Json::parse(out)) << out;
        }
    }
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qtApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtMessageBox();
    SetMessageBoxPresenter(+[](QMessageBox&) { return static_cast<int>(QMessageBox::Ok); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
