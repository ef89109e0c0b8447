#include "diagnosis/installed_service.h"

#include "events/check_plan.h"
#include "log/log_file.h"
#include "log/proxy_log.h"
#include "platform/endpoints.h"

namespace {
constexpr char kAgent[] = "vemo-checker";
// The header name exactly, as the first thing on a line: no other letter
// case, no blank before the colon.
constexpr char kHeaderMark[] = "\r\nX-Vemo-Box:";
}  // namespace

InstalledServiceAnswer CheckInstalledServiceAt(const std::string& url, const HttpTimeouts& timeouts,
                                               HttpLibraries& libraries, DiagnosisEvents& events) {
    const HttpResponse response = HttpClientGet(url, kAgent, timeouts, libraries);
    if (response.failure && response.failure->operation == kHttpStartClient) {
        // Not the network's answer: a client that cannot even start (its
        // libraries missing, say) would otherwise hide an installed
        // appliance without a trace.
        LogLine(events, LOG_ERROR, response.failure->message);
    }
    // A proxy that refused or never answered leaves "not installed" as the
    // answer, as the system's client gives it, but not without a trace.
    for (const std::string& warning : HttpProxyWarnings(response)) {
        LogLine(events, LOG_WARNING, warning);
    }
    return InstalledServiceAnswer{
        response.ok() && response.rawHeaders.find(kHeaderMark) != std::string::npos,
        response.proxy};
}

InstalledServiceAnswer CheckInstalledService(DiagnosisEvents& events, const Timeouts& timeouts) {
    static const std::string url = FindPlanRow(DiagnosisStage::kInstalledService, 1)->url();
    return CheckInstalledServiceAt(url, timeouts.installedService, HttpSystemLibraries(), events);
}
