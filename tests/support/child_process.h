// A program started as a child process, the way a user or a script starts
// it: its argv and environment given whole, each standard stream where the
// test wants it, a wait with a time limit, and what it wrote read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// The environment of a child: empty, or a copy of this process's, then
// changed name by name.
class ChildEnvironment {
public:
    ChildEnvironment() = default;
    // This process's own environment.
    static ChildEnvironment Inherited();

    // "NAME=value".
    ChildEnvironment& Set(const std::string& assignment);
    ChildEnvironment& Set(const std::string& name, const std::string& value);
    ChildEnvironment& Unset(const std::string& name);
    // Leaves out every variable whose name starts with `prefix`.
    ChildEnvironment& UnsetStartingWith(const std::string& prefix);
    bool Has(const std::string& name) const { return vars_.count(name) != 0; }
    // "NAME=value" for each variable, as execve takes them.
    std::vector<std::string> Assignments() const;

private:
    std::map<std::string, std::string> vars_;
};

// Where one standard stream of a child goes.
struct ChildStream {
    enum Kind {
        kInherit,  // the test's own
        kNull,     // /dev/null
        kCapture,  // output and error: a file, read back by Out() and Err();
                   // input: a pipe the test writes to (Write, CloseStdin)
        kFd,       // `fd`, a descriptor of the test's (a pipe's end, a terminal)
    };
    Kind kind = kNull;
    int fd = -1;

    static ChildStream Fd(int fd) { return {kFd, fd}; }
};

struct ChildOptions {
    ChildStream in{ChildStream::kNull};
    ChildStream out{ChildStream::kCapture};
    ChildStream err{ChildStream::kCapture};
    // The file run; argv[0] when empty. A name without '/' is looked up in
    // PATH.
    std::string program{};
    // Captured output and error go to "<capturePrefix>.out" and ".err";
    // when empty, into a directory of the child's own that goes with it.
    std::string capturePrefix{};
};

class ChildProcess {
public:
    // Starts the child at once; a start that fails is a test failure, and
    // the child then counts as never ending (Wait is false).
    ChildProcess(std::vector<std::string> argv, const ChildEnvironment& env,
                 ChildOptions options = {});
    // A child still running is killed (SIGKILL) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes to the input pipe (input kCapture); false unless all was written.
    bool Write(const std::string& bytes);
    // Closes the input pipe: the child reads the end of its input.
    void CloseStdin();

    // Sends `signo`; false when it could not be sent.
    bool Signal(int signo);
    // Waits up to `limit` for the end; false on time-out.
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // SIGKILL, then waits for the end.
    void Kill();

    // How it ended, as waitpid tells it; -1 while it runs.
    int status() const { return status_; }
    // Its exit status; -1 while it runs or when a signal ended it.
    int ExitCode() const;

    const std::string& outPath() const { return outPath_; }
    const std::string& errPath() const { return errPath_; }
    // What it wrote so far to a captured standard output or error.
    std::string Out() const { return ReadFileBytes(outPath_); }
    std::string Err() const { return ReadFileBytes(errPath_); }

private:
    std::optional<TempDir> dir_;  // of the captured streams, unless a prefix was given
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
    int stdin_ = -1;  // the write end of the input pipe, or -1
    int status_ = -1;
};
