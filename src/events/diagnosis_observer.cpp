/*
 * Keeps one process-wide observer pointer, which SetDiagnosisObserver() swaps and
 * CurrentDiagnosisObserver() reads, and names the stages. The pointer starts at a silent default,
 * so readers need no null check.
 */
#include "events/diagnosis_observer.h"

#include <atomic>

namespace {
DiagnosisObserver g_silent;
std::atomic<DiagnosisObserver*> g_observer{&g_silent};
}  // namespace

const char* DiagnosisStageName(DiagnosisStage stage) {
    switch (stage) {
        case DiagnosisStage::kInstalledService:
            return "installed_service";
        case DiagnosisStage::kNameResolution:
            return "name_resolution";
        case DiagnosisStage::kHttp:
            return "http";
        case DiagnosisStage::kHttps:
            return "https";
        case DiagnosisStage::kServicePort:
            return "service_port";
        case DiagnosisStage::kRemoteAccess:
            return "remote_access";
        case DiagnosisStage::kWebOrder:
            return "web_order";
    }
    return "";
}

// The observer is not owned: it must stay alive until another one, or null, has replaced it.
void SetDiagnosisObserver(DiagnosisObserver* observer) {
    g_observer = observer != nullptr ? observer : &g_silent;
}

DiagnosisObserver& CurrentDiagnosisObserver() {
    return *g_observer.load();
}
