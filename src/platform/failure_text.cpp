/*
 * Renders a Failure in two shapes. FailureText gives the message and its location, falling back to
 * the socket error table when there is no message. FailureDetailLine joins the kind's code,
 * FailureLocation and FailureMessage, each of the last two cut to its own size before the whole
 * line is cut again.
 */
#include "platform/failure_text.h"

#include <cstdio>

#include "platform/error.h"
#include "platform/socket_error.h"

namespace {

constexpr size_t kSystemTextSize = 1024;  // longest system text, with its NUL
constexpr size_t kDetailLineMax = 1023;   // longest detail line
constexpr size_t kFormattedMessageMax = kDetailMessageSize - 2;  // room left for the system text

// Appends `text` to `buffer`, cutting what does not fit in `size` bytes
// with a NUL.
void AppendCut(std::string& buffer, size_t size, const std::string& text) {
    // A buffer already past the limit would make the length below wrap round and append the whole
    // text.
    if (buffer.size() + 1 >= size) {
        return;
    }
    buffer += text.substr(0, size - 1 - buffer.size());
}

}  // namespace

std::string FailureText(const Failure& failure) {
    if (failure.site.unit == nullptr || *failure.site.unit == '\0') {
        return failure.message;
    }
    const std::string location =
        std::string(" (") + failure.site.unit + ":" + std::to_string(failure.site.line) + ")\n";
    if (!failure.message.empty()) {
        return failure.message + location;
    }
    // When no row is found the layout stays the same, with both table texts empty.
    const SocketErrorRow* row = FindSocketError(failure.socketError);
    return std::string(row ? row->shortText : "") + location + "[Error Detail]\n" +
           (row ? row->longText : "") + "\n";
}

std::string FailureLocation(const Failure& failure) {
    char location[kDetailLocationSize] = {};
    std::snprintf(location, sizeof location, "%s at %s line %u", failure.operation.c_str(),
                  failure.site.unit, failure.site.line);
    return location;
}

std::string FailureMessage(const Failure& failure) {
    // A message that fills this limit leaves one byte, so only the space of " :" is added and the
    // system text is dropped.
    std::string message = failure.message.substr(0, kFormattedMessageMax);
    if (failure.systemError > 0) {
        std::string text = FormatSystemMessage(failure.systemError);
        if (text.size() > kSystemTextSize - 1) {
            text.resize(kSystemTextSize - 1);
        }
        AppendCut(message, kDetailMessageSize, " :");
        AppendCut(message, kDetailMessageSize, text);
    }
    return message;
}

std::string FailureDetailLine(const Status& failure) {
    char code[16];
    // A time-out, kind 3, starts with "0x03: "; success has no Failure, so it prints 0 and the
    // line becomes "0x00: : ".
    std::snprintf(code, sizeof code,
                  "0x%02X: ", failure ? static_cast<unsigned>(failure->kind) : 0u);
    std::string line = code;
    if (failure) {
        line += FailureLocation(*failure) + ": " + FailureMessage(*failure);
    } else {
        line += ": ";
    }
    if (line.size() > kDetailLineMax) {
        line.resize(kDetailLineMax);
    }
    return line;
}
