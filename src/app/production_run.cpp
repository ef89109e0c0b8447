#include "app/production_run.h"

#include "diagnosis/installed_service.h"
#include "diagnosis/probes.h"
#include "remote_access/ras_diagnose.h"

DiagnosisProbes RealProbes(const Timeouts& timeouts) {
    return DiagnosisProbes{
        .checkInstalledService =
            [timeouts](DiagnosisEvents& events) { return CheckInstalledService(events, timeouts); },
        .checkNameResolution =
            [](DiagnosisEvents& events, std::string& errorText) {
                return CheckNameResolution(events, errorText);
            },
        .connectHttp =
            [timeouts](const char* host, const char* port, const char* path,
                       DiagnosisEvents& events, std::string& errorText) {
                return ConnectNocServerHttp(host, port, path, events, errorText, timeouts);
            },
        .connectHttps =
            [timeouts](const char* host, const char* port, const char* path,
                       DiagnosisEvents& events, std::string& errorText) {
                return ConnectNocServerHttps(host, port, path, events, errorText, timeouts);
            },
        .connectTcp =
            [timeouts](const char* host, const char* port, DiagnosisEvents& events,
                       std::string& errorText) {
                return ConnectNocServerTcp(host, port, events, errorText, timeouts);
            },
        .diagnoseRemoteAccess =
            [steps = RasProductionSteps(timeouts)](DiagnosisEvents& events, bool notify) {
                return DiagnoseRemoteAccess(events, notify, steps);
            },
        .diagnoseRemoteAccessOption =
            [steps = RasProductionSteps(timeouts)](DiagnosisEvents& events) {
                return DiagnoseRemoteAccessOption(events, steps);
            },
    };
}

const DiagnosisProbes& ProductionProbes() {
    static const DiagnosisProbes probes = RealProbes(ProductionTimeouts());
    return probes;
}

void RunProductionDiagnosis(DiagnosisEvents& events, bool remoteAccessMode) {
    RunDiagnosis(events, ProductionProbes(), remoteAccessMode);
}
