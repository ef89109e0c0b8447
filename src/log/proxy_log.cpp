// The proxy warnings' texts. OBSERVABLE: support reads them byte for byte
// in the log; keep them as they are.
#include "log/proxy_log.h"

#include "log/log_file.h"

void LogHttpProxyWarnings(const HttpResponse& response) {
    const HttpProxyUse& use = response.proxy;
    if (!use.warning.empty()) {
        ProcessLog().WriteLine(LOG_WARNING, "Proxy setting: " + use.warning + ".");
    }
    if (use.proxy.empty()) {
        return;
    }
    if (use.status == 407) {
        ProcessLog().WriteLine(LOG_WARNING,
                               "Proxy " + use.proxy + " refused the request (407); it asked for: " +
                                   (use.challenge.empty() ? "no scheme" : use.challenge) + ".");
    } else if (use.status == 0 && response.failedStep == HttpStep::kSend) {
        ProcessLog().WriteLine(LOG_WARNING,
                               "Proxy " + use.proxy + " gave no answer: " + response.errorText);
    }
}
