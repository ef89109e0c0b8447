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
