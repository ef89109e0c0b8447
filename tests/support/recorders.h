// A recorder that stands in for a front end.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/log_subscriber.h"
#include "events/diagnosis_events.h"
#include "log/log_file.h"

// A shown line as the result box got it before the box took it apart:
// each line end CR LF.
std::string ShownWithCrLf(const std::string& text);

// Records a run's events as a front end gets them, and writes each shown
// line to the log after it, as the front ends' runs do.
class RecorderSink : public DiagnosisEvents {
public:
    void StageStarted(DiagnosisStage, int) override { Record(); }
    void StageEnded(const StageReport&) override { Record(); }
    void ExchangeStarted(const ExchangeProgress&) override { Record(); }
    void LineShown(const std::string& text, std::optional<unsigned> id) override;
    // To the log, as the production run's subscriber writes it.
    void LogEntry(int kind, const std::string& text) override { log_.LogEntry(kind, text); }
    void InternalError(const InternalErrorCause& cause) override;
    void RunEnded(const RunReport& report) override;

    // The shown lines as the result box got them, each ended by CR LF.
    std::vector<std::string> lines() const;
    // The string-table id of each shown line.
    std::vector<std::optional<unsigned>> ids() const;
    std::vector<RunEnd> completions() const;
    // The report each RunEnded carried.
    std::vector<RunReport> reports() const;
    std::vector<uint32_t> internalErrors() const;
    // One RunEnded came, and no event after it.
    bool endedLast() const;

private:
    void Record();  // any event but the end
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::optional<unsigned>> ids_;
    std::vector<RunEnd> completions_;
    std::vector<RunReport> reports_;
    std::vector<uint32_t> internalErrors_;
    bool afterEnd_ = false;
    LogSubscriber log_{ProcessLog()};
};

// The production run's log writer, for a probe or step run on its own whose
// entries the test reads from the log.
DiagnosisEvents& RunLog();

// Every catch-all reports the same way: exactly one internal error, with
// `code`.
void ExpectInternalError(const RecorderSink& sink, uint32_t code);
