#include "diagnosis/installed_service.h"

#include "platform/endpoints.h"
#include "platform/http_client.h"

namespace {
constexpr char kAgent[] = "vemo-checker";
// The header name exactly, as the first thing on a line: no other letter
// case, no blank before the colon.
constexpr char kHeaderMark[] = "\r\nX-Vemo-Box:";
}  // namespace

bool CheckInstalledServiceAt(const std::string& url, const HttpTimeouts& timeouts) {
    const HttpResponse response = HttpClientGet(url, kAgent, timeouts);
    return response.ok() && response.rawHeaders.find(kHeaderMark) != std::string::npos;
}

bool CheckInstalledService(const Timeouts& timeouts) {
    static const std::string url =
        std::string("http://") + VEMO_BOX_HOST + ":" + std::to_string(kBoxPort) + "/";
    return CheckInstalledServiceAt(url, timeouts.installedService);
}
