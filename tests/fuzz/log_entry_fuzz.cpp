// Log entries of any kind and text: the file gets exactly one entry for a
// known kind (timestamp, label, the text with every line break as CR LF)
// and nothing for an unknown one; a user-facing entry reaches the view
// first, with the same line breaks.
#include <cstdint>
#include <cstring>
#include <string>

#include "events/diagnosis_events.h"
#include "fuzz/fuzz_support.h"
#include "log/log_file.h"

namespace {

// Every LF, with all CRs right before it, becomes one CR LF.
std::string Normalised(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t crs = 0;
        while (i + crs < text.size() && text[i + crs] == '\r') {
            ++crs;
        }
        if (i + crs < text.size() && text[i + crs] == '\n') {
            out += "\r\n";
            i += crs + 1;
        } else if (crs > 0) {
            out.append(crs, '\r');
            i += crs;
        } else {
            out += text[i++];
        }
    }
    return out;
}

const char* Label(int kind) {
    switch (kind) {
        case LOG_MESSAGE:
            return "[message]";
        case LOG_ERROR:
            return "[error]";
        case LOG_WARNING:
            return "[warning]";
        case LOG_INFO:
            return "[info]";
        default:
            return nullptr;
    }
}

bool IsTimestamp(const std::string& s) {
    static const char kShape[] = "dddd/dd/dd dd:dd:dd";
    if (s.size() < sizeof kShape - 1) {
        return false;
    }
    for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
        if (kShape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    static const int kKinds[] = {LOG_RAW, LOG_MESSAGE, LOG_ERROR, LOG_WARNING, LOG_INFO};
    const uint8_t choice = input.Byte();
    const int kind = choice % 8 < 5 ? kKinds[choice % 8] : static_cast<int16_t>(input.Word());
    const uint8_t how = input.Byte() % 3;
    const std::string text = input.Rest();

    FuzzLogReset();
    std::string written;
    switch (how) {
        case 0:
            ProcessLog().Write(kind, text);
            written = text;
            break;
        case 1:
            ProcessLog().WriteLine(kind, text);
            written = text + "\n";
            break;
        default:
            LogMessage(kind, text, true, "unit", 42);
            written = text + " (unit:42)\n";
            break;
    }

    const std::string file = FuzzLogBytes();
    const char* label = Label(kind);
    if (label == nullptr && kind != LOG_RAW) {
        FUZZ_CHECK(file.empty(), "an unknown kind was written");
        return 0;
    }
    const std::string body = Normalised(written);
    if (kind == LOG_RAW) {
        FUZZ_CHECK(file == body, "raw entry");
    } else {
        FUZZ_CHECK(IsTimestamp(file), file.substr(0, 19));
        FUZZ_CHECK(file.compare(19, std::string::npos, label + body) == 0, "entry");
    }
    if (kind == LOG_MESSAGE && how == 1) {
        // A shown line reads in the box as it does in the log.
        std::string shown;
        for (char c : ShownLineText(text)) {
            shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        FUZZ_CHECK(shown == body, shown);
    }
    return 0;
}
