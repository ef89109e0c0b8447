#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/failure_text.h"

namespace {

// A failure made by hand at line `line` of module "mod".
Failure Made(FailureKind kind, std::string message, int systemError = 0, unsigned line = 1,
             const char* operation = "Op") {
    return MakeFailure(FailureSite{"mod", line}, kind, operation, std::move(message), systemError);
}

// The log's forms of a failure, and the code of each kind.
TEST(FailureDetailLine, CodeLocationAndMessageForms) {
    const Failure failure = MakeFailure(FailureSite{"aaa_client", 412}, FailureKind::kNetwork,
                                        "AaaClientRecv", "read timeout: 7");
    EXPECT_EQ(FailureLocation(failure), "AaaClientRecv at aaa_client line 412");
    EXPECT_EQ(FailureMessage(failure), "read timeout: 7");
    EXPECT_EQ(FailureDetailLine(failure),
              "0x02: AaaClientRecv at aaa_client line 412: read timeout: 7");
    EXPECT_EQ(failure.site.file, nullptr) << "a line alone: made by hand";

    // Each kind's code, as the log has always printed it.
    const std::pair<FailureKind, const char*> codes[] = {
        {FailureKind::kProtocol, "0x01: "},
        {FailureKind::kNetwork, "0x02: "},
        {FailureKind::kTimeout, "0x03: "},
        {FailureKind::kSystem, "0xFF: "},
    };
    for (const auto& [kind, code] : codes) {
        EXPECT_TRUE(FailureDetailLine(Made(kind, "")).starts_with(code)) << code;
    }
    EXPECT_EQ(FailureDetailLine(Made(FailureKind::kSystem, "")), "0xFF: Op at mod line 1: ");
    EXPECT_EQ(FailureDetailLine(std::nullopt), "0x00: : ") << "nothing failed";
}

// A failure made at a call names that call's line, and keeps its source.
TEST(FailureDetailLine, SiteOfTheMakingCall) {
    const Failure failure = MakeFailure(FailureSite::Here("mod"), FailureKind::kSystem, "Op", "x");
    const unsigned line = __LINE__ - 1;  // the call above
    EXPECT_EQ(FailureLocation(failure), "Op at mod line " + std::to_string(line));
    EXPECT_STREQ(failure.site.file, __FILE__);
    EXPECT_EQ(failure.site.line, line);
}

TEST(FailureDetailLine, LocationCutAt255AndDetailLineAt1023) {
    const std::string operation(300, 'o');
    EXPECT_EQ(FailureLocation(Made(FailureKind::kSystem, "x", 0, 1, operation.c_str())),
              std::string(255, 'o'));
    const std::string detail =
        FailureDetailLine(Made(FailureKind::kProtocol, std::string(2000, 'm')));
    EXPECT_EQ(detail, ("0x01: Op at mod line 1: " + std::string(2000, 'm')).substr(0, 1023));
}

TEST(FailureDetailLine, MessageCutAt2046And2047) {
    const std::string longText(3000, 'm');
    EXPECT_EQ(FailureMessage(Made(FailureKind::kSystem, longText)), std::string(2046, 'm'));

    // The system text still gets its one byte: the space of " :".
    EXPECT_EQ(FailureMessage(Made(FailureKind::kSystem, longText, ECONNREFUSED)),
              std::string(2046, 'm') + " ");

    // A shorter message leaves the system text cut at 2047 bytes in all.
    const std::string text2040(2040, 'm');
    EXPECT_EQ(FailureMessage(Made(FailureKind::kSystem, text2040, ECONNREFUSED)),
              text2040 + " :Conne");
}

TEST(FailureDetailLine, SystemTextOfTheFailingCallIsAppended) {
    const Failure failure = Made(FailureKind::kSystem, "close failed", EBADF);
    EXPECT_EQ(FailureMessage(failure), "close failed :Bad file descriptor\r\n");
    EXPECT_EQ(failure.message, "close failed") << "the text is made where it is shown";
}

}  // namespace
