// Binds the engine to the real probes.
#include <stdexcept>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/installed_service.h"
#include "diagnosis/probes.h"
#include "remote_access/ras_diagnose.h"

namespace {
[[noreturn]] void NotBuiltYet(const char* what) {
    throw std::logic_error(std::string(what) + " is not available in this build");
}
}  // namespace

const DiagnosisProbes& ProductionProbes() {
    static const DiagnosisProbes probes{
        .checkInstalledService = CheckInstalledService,
        .checkNameResolution =
            [](std::string& errorText) { return CheckNameResolution(errorText); },
        .connectHttp = &ConnectNocServerHttp,
        .connectHttps = [](const char*, const char*, const char*, HWND,
                           std::string&) -> int { NotBuiltYet("ConnectNocServerHttps"); },
        .connectTcp = [](const char*, const char*, HWND,
                         std::string&) -> int { NotBuiltYet("ConnectNocServerTcp"); },
        .diagnoseRemoteAccess = [](bool notify) { return DiagnoseRemoteAccess(notify); },
        .diagnoseRemoteAccessOption = [] { return DiagnoseRemoteAccessOption(); },
    };
    return probes;
}
