// The terminal of console mode: standard output carries only the result
// lines, standard error messages and, while it is a terminal, one progress
// line that is cleared before anything else is written and drawn again
// after. Any thread.
#pragma once

#include <mutex>
#include <string>

#include "platform/window.h"

class ConsoleTerminal {
public:
    static ConsoleTerminal& Get();

    // Text for standard output, written and flushed at once.
    void Out(const std::string& text);
    // Text for standard error (a message, the terms, a question).
    void Err(const std::string& text);
    // The progress line; empty clears it. Nothing unless standard error is
    // a terminal.
    void Progress(const std::string& text);
    bool showsProgress() const { return tty_; }

private:
    ConsoleTerminal();
    void ClearLocked();
    void DrawLocked();

    std::mutex mutex_;
    const bool tty_;
    std::string progress_;
    bool drawn_ = false;
};

// Message boxes as lines on standard error: "<caption>: <text>".
int ConsoleMessageBox(HWND owner, const std::string& text, const std::string& caption,
                      unsigned type);
