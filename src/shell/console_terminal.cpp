/*
 * Shares the terminal between result lines, messages and one progress line. Out and Err take the
 * mutex, erase the progress line if it is drawn, write and flush their text, then draw the line
 * again. The methods ending in Locked expect the caller to hold that mutex, which is not
 * recursive.
 */
#include "shell/console_terminal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

ConsoleTerminal& ConsoleTerminal::Get() {
    static ConsoleTerminal terminal;
    return terminal;
}

bool ConsoleTerminal::ProgressWanted(int errFd, const char* term) {
    // An unset TERM still allows progress; only "dumb" rules it out, since the line is erased with
    // an escape sequence.
    return isatty(errFd) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

bool ConsoleTerminal::RedrawAfterOutput(int outFd) {
    struct stat st {};
    if (fstat(outFd, &st) != 0) {
        return true;  // nothing reads it
    }
    // With a pipe or socket, another process reads the results and may print them to the same
    // terminal, where a redrawn progress line would mix with them.
    return !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
}

ConsoleTerminal::ConsoleTerminal()
    : tty_(ProgressWanted(STDERR_FILENO, std::getenv("TERM"))),
      redrawAfterOutput_(RedrawAfterOutput(STDOUT_FILENO)) {}

void ConsoleTerminal::ClearLocked() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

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
    // Once set, this stays set: after the first output to a pipe or socket, DrawLocked draws
    // nothing more.
    ended_ = ended_ || !redrawAfterOutput_;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    DrawLocked();
}

void ConsoleTerminal::Err(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearLocked();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    DrawLocked();
}

void ConsoleTerminal::Progress(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Repeating the same text writes nothing, which avoids flicker.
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

int ConsoleMessageBox(HWND, const std::string& text, const std::string& caption, unsigned) {
    std::string line = caption + ": " + text;
    // Trailing line breaks go, so that exactly one ends the message.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    ConsoleTerminal::Get().Err(line + "\n");
    return IDOK;
}
