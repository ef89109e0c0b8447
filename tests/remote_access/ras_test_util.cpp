#include "ras_test_util.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>

void PresetRasError() {
    errno = 0;
    RasSetLastError("Preset", "test", 1, RAS_ERR_FATAL, "%s", PRESET_MESSAGE);
}

RasError RecordCopy() {
    return *RasGetLastError();
}

namespace {

std::string SourceLine(const std::string& module, unsigned line) {
    static const std::map<std::string, std::string> files = {
        {"aaa_client", "aaa_client.cpp"}, {"rascheck", "rascheck.cpp"},
        {"socket", "ras_socket.cpp"},     {"string", "ras_string.cpp"},
        {"error", "ras_error.cpp"},
    };
    auto file = files.find(module);
    if (file == files.end()) {
        return {};
    }
    std::ifstream in(std::string(VEMO_SOURCE_DIR) + "/remote_access/" + file->second);
    std::string text;
    for (unsigned n = 1; std::getline(in, text); ++n) {
        if (n == line) {
            return text;
        }
    }
    return {};
}

}  // namespace

::testing::AssertionResult RecordIs(const ExpectedRecord& expected) {
    const RasError* error = RasGetLastError();
    std::cmatch match;
    static const std::regex form(R"((\S+) at (\S+) line (\d+))");
    if (!std::regex_match(error->location, match, form)) {
        return ::testing::AssertionFailure() << "location \"" << error->location << "\"";
    }
    auto failure = ::testing::AssertionFailure();
    bool ok = true;
    if (match[1] != expected.operation || match[2] != expected.module) {
        failure << "location \"" << error->location << "\", want " << expected.operation << " at "
                << expected.module << "; ";
        ok = false;
    }
    if (error->code != expected.code) {
        failure << "code " << error->code << ", want " << expected.code << "; ";
        ok = false;
    }
    if (error->message != expected.message) {
        failure << "message \"" << error->message << "\", want \"" << expected.message << "\"; ";
        ok = false;
    }
    std::string source = SourceLine(match[2], std::stoul(match[3]));
    // The fallback record of the error module is built, not recorded.
    bool recording =
        source.find("RasSetLastError(") != std::string::npos || std::string(match[2]) == "error";
    if (source.find("__LINE__") == std::string::npos || !recording) {
        failure << "line " << match[3] << " of " << match[2] << " is \"" << source
                << "\", not a recording statement";
        ok = false;
    }
    return ok ? ::testing::AssertionSuccess() : failure;
}
