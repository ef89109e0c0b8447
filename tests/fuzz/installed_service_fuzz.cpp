// The installed-service check against a loopback HTTP server that answers
// with the fuzz input: the system HTTP client reads the header block, and
// the check looks for the appliance's header in it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "diagnosis/installed_service.h"
#include "fuzz/fuzz_support.h"
#include "support/timing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LoopbackAnswer* server = [] {
        // Straight to loopback, whatever proxy the environment names.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        return new LoopbackAnswer;
    }();
    const std::string response(reinterpret_cast<const char*>(data), size);
    server->Serve(response);
    const bool found = CheckInstalledServiceAt("http://127.0.0.1:" + server->portText() + "/",
                                               TestTimeouts().installedService)
                           .installed;
    server->Join();
    // The client hands back every line with CR LF, also those the server
    // ended with a bare LF; the name must still start a line of its own.
    FUZZ_CHECK(!found || response.find("\nX-Vemo-Box:") != std::string::npos,
               "found a header that was never sent");
    return 0;
}
