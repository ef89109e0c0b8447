#include "app/production_run.h"

#include "app/app_state.h"
#include "diagnosis/installed_service.h"
#include "diagnosis/probes.h"
#include "platform/endpoints.h"
#include "remote_access/ras_diagnose.h"

const DiagnosisProbes& ProductionProbes() {
    static const DiagnosisProbes probes{
        .checkInstalledService = CheckInstalledService,
        .checkNameResolution =
            [](std::string& errorText) { return CheckNameResolution(errorText); },
        .connectHttp = &ConnectNocServerHttp,
        .connectHttps = &ConnectNocServerHttps,
        .connectTcp = &ConnectNocServerTcp,
        .diagnoseRemoteAccess = [](bool notify) { return DiagnoseRemoteAccess(notify); },
        .diagnoseRemoteAccessOption = [] { return DiagnoseRemoteAccessOption(); },
    };
    return probes;
}

unsigned DiagnosisThreadProc(HWND view) {
    RunDiagnosis(view, ProductionProbes(), VEMO_DIAG_SERVER, AppState().remoteAccessMode.load());
    return 0;
}
