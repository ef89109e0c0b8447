// The proxy warnings' texts. OBSERVABLE: support reads them byte for byte
// in the log; keep them as they are.
#include "log/proxy_log.h"

std::vector<std::string> HttpProxyWarnings(const HttpResponse& response) {
    std::vector<std::string> warnings;
    const HttpProxyUse& use = response.proxy;
    if (!use.warning.empty()) {
        warnings.push_back("Proxy setting: " + use.warning + ".");
    }
    if (use.proxy.empty()) {
        return warnings;
    }
    if (use.status == 407) {
        warnings.push_back("Proxy " + use.proxy + " refused the request (407); it asked for: " +
                           (use.challenge.empty() ? "no scheme" : use.challenge) + ".");
    } else if (use.status == 0 && response.failure &&
               response.failure->operation == kHttpSendRequest) {
        warnings.push_back("Proxy " + use.proxy + " gave no answer: " + response.failure->message);
    }
    return warnings;
}
