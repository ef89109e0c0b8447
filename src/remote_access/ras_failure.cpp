/*
 * Creates failures as plain data and turns them into log text only on demand. RasFailure stores
 * the parts unformatted, RasTrail::Add fills in a missing system error from the failure before,
 * and RasDetailLine later joins code, location and message. Because RasMessage looks up the system
 * text at that point, a failure has to join its trail before it is printed, or an inherited error
 * is absent from the line.
 */
#include "remote_access/ras_failure.h"

#include <cstdio>

#include "platform/error.h"
#include "platform/socket_error.h"

namespace {

constexpr size_t SYSTEM_TEXT_SIZE = 1024;  // longest system text taken, with its NUL
constexpr size_t DETAIL_LINE_MAX = 1023;   // longest detail line
constexpr size_t FORMATTED_MESSAGE_MAX = RAS_MESSAGE_SIZE - 2;  // room left for the system text

// Appends `text` to `buffer`, cutting what does not fit in `size` bytes
// with a NUL.
void AppendCut(std::string& buffer, size_t size, const std::string& text) {
    if (buffer.size() + 1 >= size) {
        return;
    }
    buffer += text.substr(0, size - 1 - buffer.size());
}

}  // namespace

Failure RasFailure(FailureSite site, FailureKind kind, const char* operation, std::string message,
                   int systemError, int socketError) {
    Failure failure;
    failure.kind = kind;
    failure.operation = operation;
    failure.socketError = socketError;
    failure.systemError = systemError;
    failure.site = site;
    failure.message = std::move(message);
    return failure;
}

FailureKind RasSocketFailureKind(int socketError) {
    switch (socketError) {
        case WSAEADDRNOTAVAIL:
        case WSAENETUNREACH:
        case WSAECONNABORTED:
        case WSAECONNRESET:
        case WSAETIMEDOUT:
        case WSAECONNREFUSED:
        case WSAEHOSTUNREACH:
        case WSAHOST_NOT_FOUND:
            return FailureKind::kNetwork;
        default:
            return FailureKind::kSystem;
    }
}

int RasFailureCode(FailureKind kind) {
    switch (kind) {
        case FailureKind::kProtocol:
            return 1;
        case FailureKind::kNetwork:
            return 2;
        case FailureKind::kTimeout:
            return 3;
        // Leaves the switch for the 255 below, which also serves a value that matches no case.
        case FailureKind::kSystem:
            break;
    }
    return 255;
}

std::string RasLocation(const Failure& failure) {
    char location[RAS_LOCATION_SIZE] = {};
    std::snprintf(location, sizeof location, "%s at %s line %u", failure.operation.c_str(),
                  failure.site.unit, failure.site.line);
    return location;
}

std::string RasMessage(const Failure& failure) {
    std::string message = failure.message.substr(0, FORMATTED_MESSAGE_MAX);
    if (failure.systemError > 0) {
        std::string text = FormatSystemMessage(static_cast<uint32_t>(failure.systemError));
        if (text.size() > SYSTEM_TEXT_SIZE - 1) {
            text.resize(SYSTEM_TEXT_SIZE - 1);
        }
        // Both appends share what the message left of 2047 bytes: after 2040 bytes, " :" takes two
        // and the system text gets five.
        AppendCut(message, RAS_MESSAGE_SIZE, " :");
        AppendCut(message, RAS_MESSAGE_SIZE, text);
    }
    return message;
}

std::string RasDetailLine(const Status& failure) {
    char code[16];
    std::snprintf(code, sizeof code,
                  "0x%02X: ", failure ? static_cast<unsigned>(RasFailureCode(failure->kind)) : 0u);
    std::string line = code;
    if (failure) {
        line += RasLocation(*failure) + ": " + RasMessage(*failure);
    } else {
        line += ": ";
    }
    // The code takes 6 bytes, the location at most 255 and the separator 2, so at least 760 bytes
    // remain for the message.
    if (line.size() > DETAIL_LINE_MAX) {
        line.resize(DETAIL_LINE_MAX);
    }
    return line;
}

const Failure& RasTrail::Add(Failure failure) {
    // A system error is inherited down the chain: after errno 5, two failures with 0 both carry 5.
    // The check on `last_` covers the first failure, which has none before it.
    if (failure.systemError == 0 && last_) {
        failure.systemError = last_->systemError;
    }
    last_ = std::move(failure);
    return *last_;
}
