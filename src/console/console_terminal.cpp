/*
 * Puts whatever the console writes to its two standard streams through one shared object, whose
 * mutex keeps result lines, messages and the progress line from mixing. A write erases the
 * progress line if it is on the screen, puts out its text, flushes, and draws the line again where
 * that is still allowed. The first failure on standard output is remembered, to be told once the
 * output is over. Paging works beside that object: it starts a child process, feeds it the text
 * through a pipe and waits for it to end.
 */
#include "console/console_terminal.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "platform/error.h"

// Built at the first call, so the checks of the two streams and of TERM are made once and hold for
// the rest of the process.
ConsoleTerminal& ConsoleTerminal::Get() {
    static ConsoleTerminal terminal;
    return terminal;
}

// An unset TERM does not count as dumb: on a terminal the progress line is still shown.
bool ConsoleTerminal::ProgressWanted(int errFd, const char* term) {
    return isatty(errFd) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

// A regular file, a terminal or a device such as /dev/null gives true; a pipe or a socket gives
// false.
bool ConsoleTerminal::RedrawAfterOutput(int outFd) {
    struct stat st {};
    if (fstat(outFd, &st) != 0) {
        return true;  // nothing reads it
    }
    return !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
}

ConsoleTerminal::ConsoleTerminal()
    : tty_(ProgressWanted(STDERR_FILENO, std::getenv("TERM"))),
      redrawAfterOutput_(RedrawAfterOutput(STDOUT_FILENO)) {}

// The caller holds mutex_. The sequence goes back to the first column and erases to the end of the
// line; it is sent only when a line is drawn, so a redirected standard error never receives it.
// progress_ is kept, which lets DrawLocked bring the line back.
void ConsoleTerminal::ClearLocked() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

// The caller holds mutex_. Erasing first matters when the new text is shorter, or the tail of the
// old one would stay on the screen.
void ConsoleTerminal::DrawLocked() {
    if (tty_ && !ended_ && !progress_.empty()) {
        std::fputs(("\r\033[K" + progress_).c_str(), stderr);
        std::fflush(stderr);
        drawn_ = true;
    }
}

void ConsoleTerminal::Out(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearLocked();
    // Once set it stays set. It has to come before DrawLocked below, or the progress line would
    // appear once more after text sent to a pipe.
    ended_ = ended_ || !redrawAfterOutput_;
    // Cleared so that an old errno is not taken for this write's; a failure that leaves it at 0 is
    // recorded as EIO.
    errno = 0;
    const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    // The flush stands first in the condition so that it runs even after a short write. A later
    // failure does not replace the first one.
    if ((std::fflush(stdout) != 0 || written != text.size()) && outError_ == 0) {
        outError_ = errno != 0 ? errno : EIO;
    }
    DrawLocked();
}

int ConsoleTerminal::outError() {
    std::lock_guard lock(mutex_);
    return outError_;
}

// outError() has released the terminal's mutex by the time Err takes it; the mutex is not
// recursive, so the two must not nest.
bool SayOutputFailure(const std::string& program) {
    const int error = ConsoleTerminal::Get().outError();
    if (error == 0) {
        return false;
    }
    ConsoleTerminal::Get().Err(program + ": cannot write standard output: " + std::strerror(error) +
                               "\n");
    return true;
}

// Unlike Out, this leaves ended_ alone: a message does not end the progress line.
void ConsoleTerminal::Err(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearLocked();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    DrawLocked();
}

void ConsoleTerminal::Progress(const std::string& text) {
    std::lock_guard lock(mutex_);
    // An unchanged text is not drawn again, so callers may repeat it on a timer without flicker.
    if (!tty_ || text == progress_) {
        return;
    }
    progress_ = text;
    if (progress_.empty()) {
        ClearLocked();
    } else {
        DrawLocked();
    }
}

namespace {

// Tries each PATH entry in turn; an empty one means the current directory. With "/bin::/usr/bin"
// the name is looked for in /bin, then in ".", then in /usr/bin.
bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> PagerCommand(const char* pager) {
    // Going through the shell lets PAGER carry arguments, as in "less -R". An empty PAGER is
    // treated like an unset one.
    if (pager != nullptr && pager[0] != '\0') {
        return {"/bin/sh", "-c", pager};
    }
    for (const char* name : {"pager", "less"}) {
        if (OnPath(name)) {
            return {name};
        }
    }
    return {};
}

extern char** environ;

bool PageOnTerminal(const std::string& text) {
    // Standard output is not checked, because the pager is made to write to standard error's
    // terminal.
    if (isatty(STDERR_FILENO) != 1 || isatty(STDIN_FILENO) != 1) {
        return false;
    }
    std::vector<std::string> command = PagerCommand(std::getenv("PAGER"));
    if (command.empty()) {
        return false;
    }
    // The text is UTF-8 whatever the locale says; less keeps what is left
    // on the screen when it ends, and ends at Ctrl-C as the program does.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        envStrings.emplace_back(*e);
    }
    // Added only when the user has not set it, and only to the child's copy of the environment.
    if (std::getenv("LESS") == nullptr) {
        envStrings.emplace_back("LESS=FRXK");
    }
    if (std::getenv("LESSCHARSET") == nullptr) {
        envStrings.emplace_back("LESSCHARSET=utf-8");
    }
    // These pointers lead into envStrings, so they are taken after its last entry is added:
    // growing the vector would move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Close-on-exec keeps the pager from inheriting the write end, with which it would never see
    // the end of its input. The copy that adddup2 makes as its standard input does not carry the
    // flag and stays open.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // Standard output may be a pipe to a file: the pager writes where the
    // terms go, the terminal.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The program blocks its interrupt signals for its own watcher; the
    // pager must get them as any program does.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so these are put back to their defaults
    // explicitly.
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&defaults, signo);
    }
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // The error number is the return value here, not errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // With the read end open in this process too, a write after the pager has quit would block on
    // a full pipe instead of failing with EPIPE.
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        return false;
    }
    // A pager left before the end closes its side: an error here, never
    // the end of the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGPIPE, &ignore, &before);
    // A pipe may take only part of the text at a time, so `done` advances by what was accepted.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    // This is the pager's end of input. It must come before the wait, or the pager would wait for
    // more text while this process waits for the pager.
    close(fds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGPIPE, &before, nullptr);
    return true;
}

void SayOnTerminal(const std::string& text) {
    std::string line = AppState().appName + ": " + text;
    // Strips line ends the text brings along, so that exactly one follows it.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    ConsoleTerminal::Get().Err(line + "\n");
}

void SayInternalError(const InternalErrorCause& cause) {
    SayOnTerminal(InternalErrorText(cause));
}
