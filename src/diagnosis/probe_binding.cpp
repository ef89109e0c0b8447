// Binds the engine to the real probes.
#include <stdexcept>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/installed_service.h"
#include "diagnosis/probes.h"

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
        .connectHttps = &ConnectNocServerHttps,
        .connectTcp = &ConnectNocServerTcp,
        .diagnoseRemoteAccess = [](bool) -> bool { NotBuiltYet("DiagnoseRemoteAccess"); },
        .diagnoseRemoteAccessOption = []() -> bool { NotBuiltYet("DiagnoseRemoteAccessOption"); },
    };
    return probes;
}
