// The plain HTTP probe against a loopback server that answers with the fuzz
// input: its header lines, the empty line that ends them, and the body.
// The result must be the one the bytes call for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/log_subscriber.h"
#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probe_common.h"
#include "diagnosis/probe_socket.h"
#include "diagnosis/probes.h"
#include "fuzz/fuzz_support.h"
#include "log/log_file.h"
#include "support/timing.h"

namespace {

// What the probe has to make of a response: 0 with a body, 7 with an empty
// one, 255 when the header never ends, a line overflows the buffer or the
// lines overflow the header's limit.
ProbeOutcome ExpectedResult(const std::string& response) {
    size_t pos = 0;
    for (;;) {
        const size_t lf = response.find('\n', pos);
        if (lf == std::string::npos || lf - pos + 1 > ProbeHttpSocket::kReceiveBufferSize ||
            lf + 1 > ProbeHttpSocket::kLinesLimit) {
            return ProbeOutcome::kOtherError;
        }
        const bool empty = lf - pos == 1 && response[pos] == '\r';
        pos = lf + 1;
        if (empty) {
            break;
        }
    }
    return pos < response.size() ? ProbeOutcome::kSuccess : ProbeOutcome::kNoData;
}

// Where the body starts in a response whose header ends.
size_t BodyStart(const std::string& response) {
    size_t pos = 0;
    for (;;) {
        const size_t lf = response.find('\n', pos);
        const bool empty = lf - pos == 1 && response[pos] == '\r';
        pos = lf + 1;
        if (empty) {
            return pos;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LoopbackAnswer server;
    FuzzLogReset();
    const std::string response(reinterpret_cast<const char*>(data), size);
    server.Serve(response);
    LogSubscriber log(ProcessLog());
    const ProbeResult probed = ConnectNocServerHttp("127.0.0.1", server.port(),
                                                    "/vmchecker/index.html", log, TestTimeouts());
    server.Join();

    const ProbeOutcome result = probed.outcome;
    const ProbeOutcome expected = ExpectedResult(response);
    FUZZ_CHECK(result == expected, "result " + std::to_string(static_cast<int>(result)) +
                                       ", expected " + std::to_string(static_cast<int>(expected)));
    FUZZ_CHECK((result == ProbeOutcome::kSuccess) == probed.errorText.empty(), probed.errorText);
    FUZZ_CHECK((result == ProbeOutcome::kSuccess) != probed.failure.has_value(), probed.errorText);
    if (result == ProbeOutcome::kSuccess) {
        // The body as counted: everything after the header, up to the buffer.
        const size_t body =
            std::min<size_t>(response.size() - BodyStart(response), kProbeWorkBufferSize - 1);
        const std::string log = FuzzLogBytes();
        const size_t entry = log.rfind("[info]Entity body is [");
        FUZZ_CHECK(entry != std::string::npos &&
                       log.ends_with("] " + std::to_string(body) + " bytes.\r\n"),
                   log.substr(entry == std::string::npos ? 0 : entry));
    }
    return 0;
}
