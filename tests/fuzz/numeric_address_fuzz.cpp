// Which host texts are taken as dotted numbers: at most four groups of one
// to three digits, empty groups skipped. A numeric text is never resolved.
#include <cstdint>
#include <string>

#include "diagnosis/probe_common.h"
#include "diagnosis/probe_socket.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Expected(const std::string& host) {
    int groups = 0;
    size_t pos = 0;
    while (pos <= host.size()) {
        size_t dot = host.find('.', pos);
        if (dot == std::string::npos) {
            dot = host.size();
        }
        const std::string group = host.substr(pos, dot - pos);
        pos = dot + 1;
        if (group.empty()) {
            continue;
        }
        if (++groups > 4 || group.size() > 3 ||
            group.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The probe's host is a C string: it ends at the first NUL.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string host = raw.substr(0, raw.find('\0'));
    const bool numeric = IsNumericAddress(host.c_str());
    FUZZ_CHECK(numeric == Expected(host), host);
    if (numeric) {
        // Taken as it is: no name look-up can start from here.
        const Result<ProbeAddress> address = ProbeServerAddress(host.c_str(), 80);
        FUZZ_CHECK(
            address && !address.value().resolved && address.value().address.sin_family == AF_INET,
            host);
    }
    return 0;
}
