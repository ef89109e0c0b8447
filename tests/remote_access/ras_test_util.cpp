#include "ras_test_util.h"

#include <map>
#include <regex>
#include <set>

RasError PresetRasError() {
    return RasMakeError("Preset", "test", 1, RAS_ERR_FATAL, 0, "%s", PRESET_MESSAGE);
}

namespace {

// The sources of each module's recording calls.
const std::set<std::string>& ModuleFiles(const std::string& module) {
    static const std::map<std::string, std::set<std::string>> files = {
        {"aaa_client", {"aaa_client.cpp"}},
        {"rascheck", {"ras_exchange.cpp", "ras_plans.cpp", "ras_web_order.cpp"}},
        {"socket", {"ras_socket.cpp"}},
    };
    static const std::set<std::string> none;
    auto found = files.find(module);
    return found == files.end() ? none : found->second;
}

bool IsModuleFile(const std::string& module, const char* path) {
    if (path == nullptr) {
        return false;
    }
    const std::string file = path;
    for (const std::string& name : ModuleFiles(module)) {
        if (file.ends_with("/remote_access/" + name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

::testing::AssertionResult RecordIs(const RasStatus& error, const ExpectedRecord& expected) {
    if (!error) {
        return ::testing::AssertionFailure() << "passed";
    }
    return RecordIs(*error, expected);
}

::testing::AssertionResult RecordIs(const RasError& made, const ExpectedRecord& expected) {
    const RasError* error = &made;
    std::smatch match;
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
    // The line must be that of the recording call itself, in a source of
    // the module named.
    if (!IsModuleFile(match[2], error->site.file) || std::to_string(error->site.line) != match[3]) {
        failure << "line " << match[3] << " of " << match[2]
                << " is not where the record was made ("
                << (error->site.file != nullptr ? error->site.file : "no file") << ":"
                << error->site.line << ")";
        ok = false;
    }
    return ok ? ::testing::AssertionSuccess() : failure;
}

bool SameRecord(const RasError& a, const RasError& b) {
    return a.code == b.code && a.location == b.location && a.message == b.message &&
           a.site.file == b.site.file && a.site.line == b.site.line &&
           a.systemError == b.systemError;
}
