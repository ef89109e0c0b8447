#include "shell/console_terminal.h"

#include <unistd.h>

#include <cstdio>

ConsoleTerminal& ConsoleTerminal::Get() {
    static ConsoleTerminal terminal;
    return terminal;
}

ConsoleTerminal::ConsoleTerminal() : tty_(isatty(STDERR_FILENO) == 1) {}

void ConsoleTerminal::ClearLocked() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

void ConsoleTerminal::DrawLocked() {
    if (tty_ && !progress_.empty()) {
        std::fputs(("\r\033[K" + progress_).c_str(), stderr);
        std::fflush(stderr);
        drawn_ = true;
    }
}

void ConsoleTerminal::Out(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearLocked();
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
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    ConsoleTerminal::Get().Err(line + "\n");
    return IDOK;
}
