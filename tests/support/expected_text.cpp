/*
 * Builds expected lists, result-box lines and error-text patterns for tests to compare with.
 */
#include "support/expected_text.h"

#include "platform/resource_text.h"

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::string Line(unsigned id) {
    return LoadResourceText(id) + "\r\n";
}

// Escapes dots and parentheses only, so "a.b" becomes "a\.b"; other regex characters keep their
// special meaning.
std::regex TableMessage(const std::string& shortText) {
    return std::regex(std::regex_replace(shortText, std::regex(R"([.()])"), R"(\$&)") +
                      R"( \(vmsocket:\d+\)\n\[Error Detail\]\n[^\n]{34,800}\n)");
}
