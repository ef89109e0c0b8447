#include "ras_test_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <regex>

#include "support/temp_dir.h"

void PresetRasError() {
    errno = 0;
    RasSetLastError("Preset", "test", 1, RAS_ERR_FATAL, "%s", PRESET_MESSAGE);
}

RasError RecordCopy() {
    return *RasGetLastError();
}

namespace {

std::string ModuleSource(const std::string& module) {
    static const std::map<std::string, std::string> files = {
        {"aaa_client", "aaa_client.cpp"}, {"rascheck", "rascheck.cpp"},
        {"socket", "ras_socket.cpp"},     {"string", "ras_string.cpp"},
        {"error", "ras_error.cpp"},
    };
    auto file = files.find(module);
    if (file == files.end()) {
        return {};
    }
    return ReadFileBytes(std::string(VEMO_SOURCE_DIR) + "/remote_access/" + file->second);
}

// The source with comments and the insides of string and character
// literals blanked out (line breaks kept), so that punctuation in them
// cannot end a statement early.
std::string CodeOnly(const std::string& source) {
    std::string code = source;
    enum { kCode, kLineComment, kBlockComment, kString, kChar } state = kCode;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = source[i];
        const char next = i + 1 < source.size() ? source[i + 1] : '\0';
        switch (state) {
            case kCode:
                if (c == '/' && next == '/') {
                    state = kLineComment;
                } else if (c == '/' && next == '*') {
                    state = kBlockComment;
                } else if (c == '"') {
                    state = kString;
                    continue;
                } else if (c == '\'') {
                    state = kChar;
                    continue;
                } else {
                    continue;
                }
                break;
            case kLineComment:
                if (c == '\n') {
                    state = kCode;
                    continue;
                }
                break;
            case kBlockComment:
                if (c == '*' && next == '/') {
                    code[i] = code[i + 1] = ' ';
                    ++i;
                    state = kCode;
                    continue;
                }
                break;
            case kString:
            case kChar:
                if (c == '\\') {
                    code[i] = ' ';
                    if (i + 1 < code.size() && code[i + 1] != '\n') {
                        code[++i] = ' ';
                    }
                    continue;
                }
                if ((state == kString && c == '"') || (state == kChar && c == '\'')) {
                    state = kCode;
                    continue;
                }
                break;
        }
        if (c != '\n') {
            code[i] = ' ';
        }
    }
    return code;
}

// The statement of `module`'s source that holds a __LINE__ token on line
// `line`, or empty when that line has none. Formatting may spread a
// statement over lines, but never splits the token, and __LINE__ is the
// line the token stands on.
std::string StatementWithLineToken(const std::string& module, unsigned line) {
    const std::string source = ModuleSource(module);
    const std::string code = CodeOnly(source);
    size_t begin = 0;
    for (unsigned n = 1; n < line && begin != std::string::npos; ++n) {
        begin = code.find('\n', begin);
        begin = begin == std::string::npos ? begin : begin + 1;
    }
    if (begin == std::string::npos || line == 0) {
        return {};
    }
    const size_t end = std::min(code.find('\n', begin), code.size());
    static const std::regex token(R"(\b__LINE__\b)");
    std::smatch found;
    const std::string lineCode = code.substr(begin, end - begin);
    if (!std::regex_search(lineCode, found, token)) {
        return {};
    }
    const size_t at = begin + static_cast<size_t>(found.position(0));
    const size_t before = code.find_last_of(";{}", at);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    const size_t stop = std::min(code.find(';', at), source.size());
    return source.substr(start, stop - start);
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
    // The line must hold the __LINE__ of a statement that records this very
    // operation. The fallback record of the error module is built, not
    // recorded.
    const std::string statement = StatementWithLineToken(match[2], std::stoul(match[3]));
    const bool recording = statement.find("RasSetLastError(") != std::string::npos ||
                           (match[2] == "error" && statement.find("location") != std::string::npos);
    if (!recording || statement.find('"' + std::string(match[1]) + '"') == std::string::npos) {
        failure << "line " << match[3] << " of " << match[2] << " holds no __LINE__ of a statement"
                << " recording " << match[1] << " (statement: \"" << statement << "\")";
        ok = false;
    }
    return ok ? ::testing::AssertionSuccess() : failure;
}
