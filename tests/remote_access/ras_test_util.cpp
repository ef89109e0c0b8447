/*
 * Compares a failure with the one a test expects, both in its logged text and in the place where
 * it was made. RecordIs takes the location text apart, checks operation, module, code and message,
 * and then holds the module and line shown there against the failure's own source file and line.
 * Mismatches are gathered into one result, so a failed test shows them together.
 */
#include "ras_test_util.h"

#include <map>
#include <regex>
#include <set>

#include "platform/failure_text.h"

// The file name "test" belongs to no module, so RecordIs refuses this failure whatever a test
// expects.
Failure PresetFailure() {
    return MakeFailure(FailureSite{"test", 1}, FailureKind::kSystem, "Preset", PRESET_MESSAGE);
}

namespace {

// The sources of each module's recording calls.
const std::set<std::string>& ModuleFiles(const std::string& module) {
    static const std::map<std::string, std::set<std::string>> files = {
        {"aaa_client", {"aaa_client.cpp"}},
        {"rascheck", {"ras_exchange.cpp", "ras_plans.cpp", "ras_web_order.cpp"}},
        {"socket", {"ras_socket.cpp"}},
    };
    // Static because a reference to it is returned. An unknown module gets this empty set, so no
    // path matches it and RecordIs fails.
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
        // The slash before the directory and the one after it make both names match whole:
        // "/x/remote_access/my_ras_socket.cpp" is no source of "socket".
        if (file.ends_with("/remote_access/" + name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

::testing::AssertionResult RecordIs(const Status& failure, const ExpectedRecord& expected) {
    // A Status is true when it holds a failure, so this is the case of a call that passed.
    if (!failure) {
        return ::testing::AssertionFailure() << "passed";
    }
    return RecordIs(*failure, expected);
}

::testing::AssertionResult RecordIs(const Failure& made, const ExpectedRecord& expected) {
    const std::string location = FailureLocation(made);
    const std::string message = FailureMessage(made);
    std::smatch match;
    static const std::regex form(R"((\S+) at (\S+) line (\d+))");
    // The groups in match point into location, which must therefore stay a named variable. Without
    // a match there are no groups to compare, hence the early return.
    if (!std::regex_match(location, match, form)) {
        return ::testing::AssertionFailure() << "location \"" << location << "\"";
    }
    auto failure = ::testing::AssertionFailure();
    // Kept apart from the result object, which counts as failed from the start.
    bool ok = true;
    if (match[1] != expected.operation || match[2] != expected.module) {
        failure << "location \"" << location << "\", want " << expected.operation << " at "
                << expected.module << "; ";
        ok = false;
    }
    if (static_cast<int>(made.kind) != expected.code) {
        failure << "code " << static_cast<int>(made.kind) << ", want " << expected.code << "; ";
        ok = false;
    }
    if (message != expected.message) {
        failure << "message \"" << message << "\", want \"" << expected.message << "\"; ";
        ok = false;
    }
    // The line must be that of the recording call itself, in a source of
    // the module named.
    if (!IsModuleFile(match[2], made.site.file) || std::to_string(made.site.line) != match[3]) {
        failure << "line " << match[3] << " of " << match[2]
                << " is not where the record was made ("
                << (made.site.file != nullptr ? made.site.file : "no file") << ":" << made.site.line
                << ")";
        ok = false;
    }
    return ok ? ::testing::AssertionSuccess() : failure;
}
