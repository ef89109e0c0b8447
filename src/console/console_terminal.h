// The terminal of console mode: standard output carries only the result
// lines, standard error messages and, while it is a terminal that is not a
// dumb one, one progress line that is cleared before anything else is
// written and drawn again after. When standard output is a pipe, whatever
// reads it (tee, a pager) may write to the same terminal at any later
// moment, so the progress line ends for good before the first line goes
// there. Any thread.
#pragma once

#include <cstdint>

#include <mutex>
#include <string>
#include <vector>

#include "platform/error.h"

class ConsoleTerminal {
public:
    static ConsoleTerminal& Get();

    // Text for standard output, written and flushed at once.
    void Out(const std::string& text);
    // Text for standard error (a message, the terms, a question).
    void Err(const std::string& text);
    // The progress line; empty clears it. Nothing unless standard error is
    // a terminal (and TERM is not "dumb").
    void Progress(const std::string& text);
    bool showsProgress() const { return tty_; }
    // The error of the first write to standard output that failed (a full
    // disk, a reader gone), 0 while none has.
    int outError();

    // Whether a progress line is shown on standard error (a terminal, TERM
    // not "dumb"), and whether one may come back after a line has gone to
    // standard output (not when that is a pipe or a socket).
    static bool ProgressWanted(int errFd, const char* term);
    static bool RedrawAfterOutput(int outFd);

private:
    ConsoleTerminal();
    void ClearLocked();
    void DrawLocked();

    std::mutex mutex_;
    const bool tty_;
    const bool redrawAfterOutput_;
    bool ended_ = false;  // no progress line any more
    std::string progress_;
    bool drawn_ = false;
    int outError_ = 0;
};

// After the output of a run or a listing: when standard output could not
// be written, one line on standard error, "<program>: cannot write standard
// output: <reason>", and true.
bool SayOutputFailure(const std::string& program);

// Shows `text` through a pager when standard error and standard input are
// terminals (someone reads it there and has the keys to page): $PAGER, else
// `pager` or `less` when installed. Returns after the pager has ended;
// false when no pager ran, and then the caller prints the text itself.
bool PageOnTerminal(const std::string& text);

// The pager's command for the environment's PAGER value (null when unset):
// run through the shell when set and not empty, else the first of `pager`
// and `less` found on the path; empty when none.
std::vector<std::string> PagerCommand(const char* pager);

// What the window shows in a message box, as one line on standard error:
// "vemochecker: <text>".
void SayOnTerminal(const std::string& text);
// The catch-all's "Internal Error (0x%08x)" with `code`,
// said that way.
void SayInternalError(const InternalErrorCause& cause);
