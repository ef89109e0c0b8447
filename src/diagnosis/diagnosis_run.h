// The diagnosis engine: the worker thread's procedure that runs the stages
// of the check plan (events/check_plan.h) in their fixed order, reports
// through the sink it is handed, writes each check's row into the run's
// report as the check returns and ends with exactly one RunEnded carrying
// the report.
#pragma once

#include <functional>
#include <string>

#include "diagnosis/probe_result.h"
#include "events/check_plan.h"
#include "events/diagnosis_events.h"

// The probes and remote-access steps the engine calls, each handed the
// run's sink; the socket probes get the host, port and path of their plan
// row and return their outcome with its failure and error text. The
// program binds them to the real ones (app/production_run.h); tests bind
// fakes and scripted peers.
struct DiagnosisProbes {
    std::function<InstalledServiceAnswer(DiagnosisEvents&)> checkInstalledService;
    std::function<NameResolutionResult(DiagnosisEvents& events)> checkNameResolution;
    std::function<ProbeResult(const char* host, int port, const char* path,
                              DiagnosisEvents& events)>
        connectHttp;
    std::function<ProbeResult(const char* host, int port, const char* path,
                              DiagnosisEvents& events)>
        connectHttps;
    std::function<ProbeResult(const char* host, int port, DiagnosisEvents& events)> connectTcp;
    // The remote-access part after a favourable basic verdict (reporting
    // to web order with `notify`), and that of the remote-access mode. Each
    // shows its own lines and returns what it found, with the report's rows
    // of its checks; a verdict of kError ends the run without a verdict of
    // its own.
    std::function<RemoteAccessReport(DiagnosisEvents& events, bool notify)> diagnoseRemoteAccess;
    std::function<RemoteAccessReport(DiagnosisEvents& events)> diagnoseRemoteAccessOption;
};

// One run with the given probes: the remote-access check alone when
// `remoteAccessMode`, else the basic stages. Every event goes to `events`,
// the last one RunEnded with the run's report.
void RunDiagnosis(DiagnosisEvents& events, const DiagnosisProbes& probes, bool remoteAccessMode);
