/*
 * Binds the diagnosis engine to the checks that reach the real system and network. Each probe is a
 * lambda that fits the engine's call to the check's own argument order, and those that need
 * time-outs or remote-access steps carry copies of them, so the caller's `timeouts` may go away.
 * The production set is built once and then lent by reference to each run.
 */
#include "app/production_run.h"

#include "diagnosis/installed_service.h"
#include "diagnosis/probes.h"
#include "remote_access/ras_diagnose.h"

DiagnosisProbes RealProbes(const Timeouts& timeouts) {
    return DiagnosisProbes{
        .checkInstalledService =
            [timeouts](DiagnosisEvents& events) { return CheckInstalledService(events, timeouts); },
        .checkNameResolution = [](DiagnosisEvents&) { return CheckNameResolution(); },
        .connectHttp =
            [timeouts](const char* host, int port, const char* path, DiagnosisEvents& events) {
                return ConnectNocServerHttp(host, port, path, events, timeouts);
            },
        .connectHttps =
            [timeouts](const char* host, int port, const char* path, DiagnosisEvents& events) {
                return ConnectNocServerHttps(host, port, path, events, timeouts);
            },
        .connectTcp =
            [timeouts](const char* host, int port, DiagnosisEvents& events) {
                return ConnectNocServerTcp(host, port, events, timeouts);
            },
        .diagnoseRemoteAccess =
            [steps = RasProductionSteps(timeouts)](DiagnosisEvents& events, bool notify) {
                // The steps were built together with the probes, not at the call; the option probe
                // below holds a set of its own.
                return DiagnoseRemoteAccess(events, notify, steps);
            },
        .diagnoseRemoteAccessOption =
            [steps = RasProductionSteps(timeouts)](DiagnosisEvents& events) {
                return DiagnoseRemoteAccessOption(events, steps);
            },
    };
}

const DiagnosisProbes& ProductionProbes() {
    // C++ initialises a local static once even when several threads arrive together.
    static const DiagnosisProbes probes = RealProbes(ProductionTimeouts());
    return probes;
}

void RunProductionDiagnosis(DiagnosisEvents& events, bool remoteAccessMode) {
    RunDiagnosis(events, ProductionProbes(), remoteAccessMode);
}
