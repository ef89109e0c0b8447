// What a run tells a front end besides its lines: the stage that runs, each
// probe's result, the string-table id of each verdict line, and the
// remote-access exchanges. Called on the worker thread, in the order things
// happen; the default does nothing, and a front end that wants none of it
// (the window) never installs one.
//
// A folder of its own below diagnosis/ and remote_access/: both report
// through it, and neither may include the other. It needs nothing but the
// standard library.
#pragma once

#include <string>

enum class DiagnosisStage {
    kInstalledService,  // result 1: installed, 0: not found
    kNameResolution,    // result: a probe result code
    kHttp,
    kHttps,
    kServicePort,   // row 1: port 2703, row 2: port 5002
    kRemoteAccess,  // result: the verdict code
    kWebOrder,      // result 1: accepted, 0: not
};

// What a probe reaches: "dns" (a name looked up, port 53 of this PC's name
// server), "tcp" or "udp"; the host as the program names it.
struct DiagnosisTarget {
    std::string protocol;
    std::string host;
    int port = 0;
};

// "installed_service", "name_resolution", "http", "https", "service_port",
// "remote_access", "web_order".
const char* DiagnosisStageName(DiagnosisStage stage);

class DiagnosisObserver {
public:
    virtual ~DiagnosisObserver() = default;

    // A stage's probe is about to run; `row` counts from 1 within the stage.
    virtual void StageStarted(DiagnosisStage, int /*row*/) {}
    // ... and what it answered, with the error text of a failure (empty
    // otherwise). The web-order report answers 1 when accepted, else 0.
    virtual void StageEnded(DiagnosisStage, int /*row*/, int /*result*/,
                            const std::string& /*errorText*/) {}
    // The next user-facing line is string-table text `id` (filled in, for a
    // format).
    virtual void TextShown(unsigned /*id*/) {}
    // Test exchange n of the plan's total starts; it waits up to
    // `waitSeconds` for its answer (the delayed one far longer).
    virtual void ExchangeStarted(int /*n*/, int /*total*/, bool /*delayed*/, int /*waitSeconds*/) {}
    // The running stage's probe turns to `target`: each name the
    // name-resolution probe looks up, each remote-access exchange's peer
    // (before its attempts). The last one told before a failure is the one
    // that failed; the other stages' targets are fixed by stage and row.
    virtual void TargetChosen(const DiagnosisTarget& /*target*/) {}
    // The remote-access plan's outcome code and the verdict code made of it,
    // with the failure's detail line (empty on success).
    virtual void RemoteAccessEnded(int /*outcome*/, int /*verdict*/,
                                   const std::string& /*detail*/) {}
    // The web-order report was made; its error detail when not accepted.
    virtual void WebOrderReported(bool /*accepted*/, const std::string& /*errorText*/) {}
};

// The observer of every run from now on; null restores the one that does
// nothing. Set it while no run is active.
void SetDiagnosisObserver(DiagnosisObserver* observer);
DiagnosisObserver& CurrentDiagnosisObserver();
