/*
 * Starts a program with posix_spawn, its three standard streams wired as the options ask, and
 * follows it to its end. ChildEnvironment gathers variables by name and is flattened to
 * "name=value" strings just before the start. From then on pid_ and status_ carry the state: Wait
 * alone stores a status, and -1 there means the child has not been reaped, which Signal, ExitCode
 * and the destructor rely on.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

ChildEnvironment ChildEnvironment::Inherited() {
    ChildEnvironment env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.Set(*e);
    }
    return env;
}

// Splits at the first '=', so "A=b=c" sets A to "b=c"; text without '=' becomes a name with an
// empty value.
ChildEnvironment& ChildEnvironment::Set(const std::string& assignment) {
    const size_t eq = assignment.find('=');
    return Set(assignment.substr(0, eq), eq == std::string::npos ? "" : assignment.substr(eq + 1));
}

ChildEnvironment& ChildEnvironment::Set(const std::string& name, const std::string& value) {
    vars_[name] = value;
    return *this;
}

ChildEnvironment& ChildEnvironment::Unset(const std::string& name) {
    vars_.erase(name);
    return *this;
}

ChildEnvironment& ChildEnvironment::UnsetStartingWith(const std::string& prefix) {
    std::erase_if(vars_, [&prefix](const auto& var) { return var.first.starts_with(prefix); });
    return *this;
}

std::vector<std::string> ChildEnvironment::Assignments() const {
    std::vector<std::string> all;
    for (const auto& [name, value] : vars_) {
        all.push_back(name + "=" + value);
    }
    return all;
}

namespace {

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn
// call returns. The closing null marks the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const ChildEnvironment& env,
                           ChildOptions options) {
    std::string prefix = options.capturePrefix;
    // A directory of our own is needed only when an output is captured and the caller named no
    // prefix.
    if (prefix.empty() &&
        (options.out.kind == ChildStream::kCapture || options.err.kind == ChildStream::kCapture)) {
        dir_.emplace("vemo-child");
        prefix = dir_->File("child");
    }
    outPath_ = prefix.empty() ? "" : prefix + ".out";
    errPath_ = prefix.empty() ? "" : prefix + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in[2] = {-1, -1};
    switch (options.in.kind) {
        case ChildStream::kInherit:
            break;
        case ChildStream::kNull:
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            break;
        case ChildStream::kCapture:
            // Close-on-exec keeps the child from inheriting the write end, which would stop it
            // from ever seeing end of file on its input. The copy made by dup2 as descriptor 0
            // stays open.
            EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            break;
        case ChildStream::kFd:
            posix_spawn_file_actions_adddup2(&actions, options.in.fd, 0);
            break;
    }
    const auto output = [&actions](const ChildStream& stream, int fd, const std::string& path) {
        switch (stream.kind) {
            case ChildStream::kInherit:
                break;
            case ChildStream::kNull:
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
                break;
            case ChildStream::kCapture:
                posix_spawn_file_actions_addopen(&actions, fd, path.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC, 0600);
                break;
            case ChildStream::kFd:
                posix_spawn_file_actions_adddup2(&actions, stream.fd, fd);
                break;
        }
    };
    // File actions run in the order added, so an error stream given as descriptor 1 follows
    // wherever standard output was just sent.
    output(options.out, 1, outPath_);
    output(options.err, 2, errPath_);

    const std::string program = options.program.empty() ? argv.at(0) : options.program;
    std::vector<std::string> assignments = env.Assignments();
    const std::vector<char*> argp = Pointers(argv);
    const std::vector<char*> envp = Pointers(assignments);
    const int rc =
        program.find('/') == std::string::npos
            ? posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argp.data(), envp.data())
            : posix_spawn(&pid_, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. With pid_ at -1, Signal and Wait simply return
    // false.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << strerror(rc);
        pid_ = -1;
    }
    if (in[0] >= 0) {
        close(in[0]);
        stdin_ = in[1];
    }
}

ChildProcess::~ChildProcess() {
    CloseStdin();
    if (pid_ > 0 && status_ == -1) {
        Kill();
    }
}

// True only if a single write took all the bytes; a partial write counts as failure.
bool ChildProcess::Write(const std::string& bytes) {
    return stdin_ >= 0 &&
           write(stdin_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void ChildProcess::CloseStdin() {
    if (stdin_ >= 0) {
        close(stdin_);
        stdin_ = -1;
    }
}

bool ChildProcess::Signal(int signo) {
    // Once the child is reaped its pid may belong to another process, so no signal is sent then.
    return pid_ > 0 && status_ == -1 && kill(pid_, signo) == 0;
}

bool ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (status_ == -1) {
        int st = 0;
        // Polled before the clock is checked, so even a zero limit notices a child that has
        // already ended.
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = st;
        } else if (std::chrono::steady_clock::now() >= end) {
            return false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

void ChildProcess::Kill() {
    if (Signal(SIGKILL)) {
        // Reaps the killed child, so that no zombie is left.
        Wait();
    }
}

int ChildProcess::ExitCode() const {
    // A child ended by a signal gives -1, just like one not yet waited for.
    return status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}
