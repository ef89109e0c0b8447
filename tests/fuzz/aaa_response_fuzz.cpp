// The remote-access answer's status line and option look-up, as the client
// meets them: a status line of at most one reader line, the option lines
// after it, and a look-up by name.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_socket.h"

namespace {

int ExpectedDecimal(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text++ == '-';
    }
    __int128 value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > (__int128{1} << 40)) {
            value = __int128{1} << 40;  // far past either limit
        }
    }
    if (negative) {
        value = -value;
    }
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The option look-up: "" with found false when the name is not there with
// a colon right after it, or when its value is blank.
std::string ExpectedOption(const std::string& headers, const std::string& name, bool& found) {
    const size_t at = headers.find(name);
    found = false;
    if (at == std::string::npos || at + name.size() >= headers.size() ||
        headers[at + name.size()] != ':') {
        return {};
    }
    size_t start = at + name.size() + 1;
    size_t end = headers.find("\r\n", start);
    if (end == std::string::npos) {
        end = headers.size();
    }
    while (start < end && IsBlank(headers[start])) {
        ++start;
    }
    while (end > start && IsBlank(headers[end - 1])) {
        --end;
    }
    if (start == end) {
        return {};
    }
    found = true;
    return headers.substr(start, std::min<size_t>(end - start, AAA_OPTION_VALUE_MAX));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string asked = input.Take(input.Byte() % 16);
    std::string text = input.Rest();

    // The status line as the reader hands it over: up to its LF, at most
    // SOCK_STREAM_LINE_MAX bytes.
    size_t lineLength = text.find('\n');
    lineLength = lineLength == std::string::npos ? text.size() : lineLength + 1;
    lineLength = std::min<size_t>(lineLength, SOCK_STREAM_LINE_MAX);
    const std::string line = text.substr(0, lineLength);
    const std::string headers = text.substr(lineLength);

    AaaResponse response;
    const std::string asText = line.substr(0, line.find('\0'));  // what the parser can see of it
    const size_t space = asText.find(' ');
    const bool parsable =
        space != std::string::npos && asText.find("\r\n", space + 1) != std::string::npos;
    const bool parsed = !AaaParseStatusLine(line, response);
    FUZZ_CHECK(parsed == parsable, asText);
    if (parsed) {
        const std::string statusText = asText.substr(0, space);
        FUZZ_CHECK(response.status == ExpectedDecimal(statusText.c_str()), statusText);
        const std::string reason =
            asText.substr(space + 1, asText.find("\r\n", space + 1) - space - 1);
        FUZZ_CHECK(response.reason == reason, reason);
    }

    response.headers = headers;
    // A name never holds a NUL: it is a C string of the program.
    const std::string name = asked.substr(0, asked.find('\0'));
    for (const std::string& n : {std::string("Alias"), std::string("Port"), name}) {
        std::string value = "left alone";
        bool found = false;
        const std::string expected = ExpectedOption(headers, n, found);
        const bool got = !AaaResponseGetOption(response, n, value);
        FUZZ_CHECK(got == found, n);
        FUZZ_CHECK(got ? value == expected : value == "left alone", n + ": " + expected);
    }
    return 0;
}
