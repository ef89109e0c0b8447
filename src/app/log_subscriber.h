// The log file as a subscriber of a run: the run's own entries, and each
// shown line as the [message] entry where it happened among them. The only
// way a run's entries reach the log.
#pragma once

#include "events/diagnosis_events.h"

class LogFile;

class LogSubscriber : public DiagnosisEvents {
public:
    // Writes to `log`, which outlives the subscriber.
    explicit LogSubscriber(LogFile& log) : log_(log) {}

    // Throws as LogFile::Write does.
    void LineShown(const std::string& text, std::optional<unsigned> id) override;
    void LogEntry(int kind, const std::string& text) override;

private:
    LogFile& log_;
};
