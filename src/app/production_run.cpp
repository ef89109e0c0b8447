#include "app/production_run.h"

#include "app/app_state.h"
#include "diagnosis/installed_service.h"
#include "diagnosis/probes.h"
#include "platform/endpoints.h"
#include "remote_access/ras_diagnose.h"

DiagnosisProbes RealProbes(const Timeouts& timeouts) {
    return DiagnosisProbes{
        .checkInstalledService = [timeouts] { return CheckInstalledService(timeouts); },
        .checkNameResolution =
            [](std::string& errorText) { return CheckNameResolution(errorText); },
        .connectHttp =
            [timeouts](const char* host, const char* port, const char* path, HWND owner,
                       std::string& errorText) {
                return ConnectNocServerHttp(host, port, path, owner, errorText, timeouts);
            },
        .connectHttps =
            [timeouts](const char* host, const char* port, const char* path, HWND owner,
                       std::string& errorText) {
                return ConnectNocServerHttps(host, port, path, owner, errorText, timeouts);
            },
        .connectTcp =
            [timeouts](const char* host, const char* port, HWND owner, std::string& errorText) {
                return ConnectNocServerTcp(host, port, owner, errorText, timeouts);
            },
        .diagnoseRemoteAccess = [steps = RasProductionSteps(timeouts)](
                                    bool notify) { return DiagnoseRemoteAccess(notify, steps); },
        .diagnoseRemoteAccessOption =
            [steps = RasProductionSteps(timeouts)] { return DiagnoseRemoteAccessOption(steps); },
    };
}

const DiagnosisProbes& ProductionProbes() {
    static const DiagnosisProbes probes = RealProbes(ProductionTimeouts());
    return probes;
}

unsigned DiagnosisThreadProc(HWND view) {
    RunDiagnosis(view, ProductionProbes(), VEMO_DIAG_SERVER, AppState().remoteAccessMode.load());
    return 0;
}
