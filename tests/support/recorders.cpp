/*
 * Collects a run's events under one mutex and hands out copies, so a test can read them while
 * another thread is still reporting. Shown lines are also passed on to the log. The recording
 * handlers check whether a completion has already come and set a flag that is not cleared again,
 * from which endedLast tells whether the run ended once and last.
 */
#include "support/recorders.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/error.h"

std::string ShownWithCrLf(const std::string& text) {
    std::string shown;
    for (char c : ShownLineText(text)) {
        // A shown text of "a\nb\n" becomes "a\r\nb\r\n".
        if (c == '\n') {
            shown += '\r';
        }
        shown += c;
    }
    return shown;
}

void RecorderSink::LineShown(const std::string& text, std::optional<unsigned> id) {
    const std::string shown = ShownWithCrLf(text);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        afterEnd_ = afterEnd_ || !completions_.empty();
        lines_.push_back(shown);
        ids_.push_back(id);
    }
    // Done outside the lock, so writing the log does not hold up readers, and with the text as it
    // came, not its CR LF form.
    log_.LineShown(text, id);
}

void RecorderSink::InternalError(const InternalErrorCause& cause) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        afterEnd_ = afterEnd_ || !completions_.empty();
        internalErrors_.push_back(cause.code());
    }
}

void RecorderSink::RunEnded(const RunReport& report) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Checked before the push, so the first end does not count as coming after itself, while a
    // second one does.
    afterEnd_ = afterEnd_ || !completions_.empty();
    completions_.push_back(report.end);
    reports_.push_back(report);
}

std::vector<RunReport> RecorderSink::reports() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
}

void RecorderSink::Record() {
    std::lock_guard<std::mutex> guard(mutex_);
    afterEnd_ = afterEnd_ || !completions_.empty();
}

bool RecorderSink::endedLast() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return completions_.size() == 1 && !afterEnd_;
}

std::vector<std::string> RecorderSink::lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
}

std::vector<std::optional<unsigned>> RecorderSink::ids() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ids_;
}

std::vector<RunEnd> RecorderSink::completions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return completions_;
}

std::vector<uint32_t> RecorderSink::internalErrors() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return internalErrors_;
}

void ExpectInternalError(const RecorderSink& sink, uint32_t code) {
    // Compares the whole list, so a missing, repeated or different code fails alike.
    EXPECT_EQ(sink.internalErrors(), std::vector<uint32_t>{code});
}

DiagnosisEvents& RunLog() {
    static LogSubscriber log(ProcessLog());
    return log;
}
