// What a run reports, in the order it happens, on the worker thread: the
// lines the user sees, the entries of the log, the stage that runs and its
// row of the run's report as the check returned, the remote-access
// exchanges, an internal error to show, and the run's end. The engine, the
// probes and the remote-access steps are handed one sink and report only
// through it, the log's entries included; the log file, the window and the
// console subscribe (DiagnosisFanOut passes each event to them in order).
// The report's stage rows are no sum of these events: each check writes
// its row where it returns, and the event carries that row.
//
// A folder of its own below diagnosis/ and remote_access/: both report
// through it, and neither may include the other.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "events/run_report.h"
#include "platform/error.h"

// One attempt of a remote-access test exchange starts.
struct ExchangeProgress {
    int n = 0;             // the exchange of the plan, from 1
    int total = 0;         // the plan's exchanges
    bool delayed = false;  // the exchange whose answer the server holds back
    int waitSeconds = 0;   // how long this attempt waits for its answer
    int attempt = 1;       // from 1; a server standing in goes on counting
    int attempts = 1;      // the attempts the exchange may take in all
};

class DiagnosisEvents {
public:
    virtual ~DiagnosisEvents() = default;

    // A line for the user (the result box, the console, the log's
    // [message] entry): `text` without its line end, and the string-table
    // id it was made of (filled in, for a format), if any.
    virtual void LineShown(const std::string& /*text*/, std::optional<unsigned> /*id*/) {}
    // An entry for the log file: `kind` is a log kind (log/log_file.h), `text`
    // the entry's text as written, its line end included.
    virtual void LogEntry(int /*kind*/, const std::string& /*text*/) {}
    // A stage's probe is about to run; `row` counts from 1 within the stage.
    virtual void StageStarted(DiagnosisStage, int /*row*/) {}
    // ... and what it answered: its row of the run's report as the check
    // wrote it there (result, failure, error text, duration). The web-order
    // report answers 1 when accepted, else 0.
    virtual void StageEnded(const StageReport& /*check*/) {}
    virtual void ExchangeStarted(const ExchangeProgress&) {}
    // A step failed in a way no verdict speaks of: "Internal Error" with
    // the code of this cause is to be shown. The run does not wait for it.
    virtual void InternalError(const InternalErrorCause& /*cause*/) {}
    // The run's last event, with what the run found.
    virtual void RunEnded(const RunReport& /*report*/) {}
};

// Passes each event to its subscribers in the order given; a subscriber
// that throws stops the event there.
class DiagnosisFanOut : public DiagnosisEvents {
public:
    DiagnosisFanOut(std::initializer_list<DiagnosisEvents*> subscribers);

    void LineShown(const std::string& text, std::optional<unsigned> id) override {
        Each(&DiagnosisEvents::LineShown, text, id);
    }
    void LogEntry(int kind, const std::string& text) override {
        Each(&DiagnosisEvents::LogEntry, kind, text);
    }
    void StageStarted(DiagnosisStage stage, int row) override {
        Each(&DiagnosisEvents::StageStarted, stage, row);
    }
    void StageEnded(const StageReport& check) override {
        Each(&DiagnosisEvents::StageEnded, check);
    }
    void ExchangeStarted(const ExchangeProgress& progress) override {
        Each(&DiagnosisEvents::ExchangeStarted, progress);
    }
    void InternalError(const InternalErrorCause& cause) override {
        Each(&DiagnosisEvents::InternalError, cause);
    }
    void RunEnded(const RunReport& report) override { Each(&DiagnosisEvents::RunEnded, report); }

private:
    template <typename... Params, typename... Args>
    void Each(void (DiagnosisEvents::*event)(Params...), const Args&... args) {
        for (DiagnosisEvents* subscriber : subscribers_) {
            (subscriber->*event)(args...);
        }
    }

    std::vector<DiagnosisEvents*> subscribers_;
};

// A log entry of one line: `text` and its LF.
inline void LogLine(DiagnosisEvents& events, int kind, const std::string& text) {
    events.LogEntry(kind, text + "\n");
}

// A sink that drops every event: for a step run on its own.
DiagnosisEvents& NoEvents();

// A shown line as the box and the terminal print it: ended by LF, with the
// CRs right before an LF gone, as in the log.
std::string ShownLineText(const std::string& text);
