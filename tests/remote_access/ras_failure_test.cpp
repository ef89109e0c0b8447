#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/socket_error.h"
#include "ras_test_util.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_failure.h"

namespace {

// A failure made by hand at line `line` of module "mod".
Failure Made(FailureKind kind, std::string message, int systemError = 0, unsigned line = 1,
             const char* operation = "Op") {
    return RasFailure(FailureSite{"mod", line}, kind, operation, std::move(message), systemError);
}

// The log's forms of a failure, and the code of each kind.
TEST(RasFailure, CodeLocationAndMessageForms) {
    const Failure failure = RasFailure(FailureSite{"aaa_client", 412}, FailureKind::kNetwork,
                                       "AaaClientRecv", "read timeout: 7");
    EXPECT_EQ(RasLocation(failure), "AaaClientRecv at aaa_client line 412");
    EXPECT_EQ(RasMessage(failure), "read timeout: 7");
    EXPECT_EQ(RasDetailLine(failure),
              "0x02: AaaClientRecv at aaa_client line 412: read timeout: 7");
    EXPECT_EQ(failure.site.file, nullptr) << "a line alone: made by hand";

    EXPECT_EQ(RasFailureCode(FailureKind::kProtocol), 1);
    EXPECT_EQ(RasFailureCode(FailureKind::kNetwork), 2);
    EXPECT_EQ(RasFailureCode(FailureKind::kTimeout), 3);
    EXPECT_EQ(RasFailureCode(FailureKind::kSystem), 255);
    EXPECT_EQ(RasDetailLine(Made(FailureKind::kSystem, "")), "0xFF: Op at mod line 1: ");
    EXPECT_EQ(RasDetailLine(std::nullopt), "0x00: : ") << "nothing failed";
}

// A failure made at a call names that call's line, and keeps its source.
TEST(RasFailure, SiteOfTheMakingCall) {
    const Failure failure = RasFailure(FailureSite::Here("mod"), FailureKind::kSystem, "Op", "x");
    const unsigned line = __LINE__ - 1;  // the call above
    EXPECT_EQ(RasLocation(failure), "Op at mod line " + std::to_string(line));
    EXPECT_STREQ(failure.site.file, __FILE__);
    EXPECT_EQ(failure.site.line, line);
}

TEST(RasFailure, LocationCutAt255AndDetailLineAt1023) {
    const std::string operation(300, 'o');
    EXPECT_EQ(RasLocation(Made(FailureKind::kSystem, "x", 0, 1, operation.c_str())),
              std::string(255, 'o'));
    const std::string detail = RasDetailLine(Made(FailureKind::kProtocol, std::string(2000, 'm')));
    EXPECT_EQ(detail, ("0x01: Op at mod line 1: " + std::string(2000, 'm')).substr(0, 1023));
}

TEST(RasFailure, MessageCutAt2046And2047) {
    const std::string longText(3000, 'm');
    EXPECT_EQ(RasMessage(Made(FailureKind::kSystem, longText)), std::string(2046, 'm'));

    // The system text still gets its one byte: the space of " :".
    EXPECT_EQ(RasMessage(Made(FailureKind::kSystem, longText, ECONNREFUSED)),
              std::string(2046, 'm') + " ");

    // A shorter message leaves the system text cut at 2047 bytes in all.
    const std::string text2040(2040, 'm');
    EXPECT_EQ(RasMessage(Made(FailureKind::kSystem, text2040, ECONNREFUSED)), text2040 + " :Conne");
}

TEST(RasFailure, SystemTextOfTheFailingCallIsAppended) {
    const Failure failure = Made(FailureKind::kSystem, "close failed", EBADF);
    EXPECT_EQ(RasMessage(failure), "close failed :Bad file descriptor\r\n");
    EXPECT_EQ(failure.message, "close failed") << "the text is made where it is shown";
}

// A failure of the program's own kind carries the system text of the
// failure before it on the trail; one with a system error of its own
// keeps that.
TEST(RasFailure, TrailCarriesTheLastSystemError) {
    RasTrail trail;
    EXPECT_FALSE(trail.last()) << "no failure yet";

    trail.Add(Made(FailureKind::kSystem, "close failed", EBADF));
    const Failure& kept = trail.Add(Made(FailureKind::kProtocol, "Port is not found", 0, 2));
    EXPECT_EQ(RasMessage(kept), "Port is not found :Bad file descriptor\r\n");
    EXPECT_EQ(kept.systemError, EBADF);
    EXPECT_EQ(&*trail.last(), &kept);

    trail.Add(Made(FailureKind::kNetwork, "recv failed", ECONNREFUSED, 3));
    EXPECT_EQ(RasMessage(*trail.last()), "recv failed :Connection refused\r\n");

    // Before any system error, none is carried.
    RasTrail fresh(PresetFailure());
    EXPECT_EQ(RasMessage(fresh.Add(Made(FailureKind::kProtocol, "empty line", 0, 4))),
              "empty line");
}

// The check of a failure's line: it accepts the failure the module made
// and refuses the same texts and line made anywhere else.
TEST(RasFailure, RecordCheckTellsAMadeUpRecord) {
    AaaResponse response;
    const Status parsed = AaaParseStatusLine("200\r\n", response);
    const ExpectedRecord expected{"_AaaClientParseHeader", "aaa_client", 1, "200\r\n"};
    EXPECT_TRUE(RecordIs(parsed, expected));
    ASSERT_TRUE(parsed);
    const unsigned line = parsed->site.line;

    EXPECT_FALSE(RecordIs(RasFailure(FailureSite{"aaa_client", line}, FailureKind::kProtocol,
                                     "_AaaClientParseHeader", "200\r\n"),
                          expected))
        << "the line alone";
    EXPECT_FALSE(RecordIs(RasFailure(FailureSite::Here("aaa_client"), FailureKind::kProtocol,
                                     "_AaaClientParseHeader", "200\r\n"),
                          expected))
        << "made outside the module";
}

TEST(RasFailure, SocketErrorKinds) {
    for (int network : {10049, 10051, 10053, 10054, 10060, 10061, 10065, 11001}) {
        EXPECT_EQ(RasSocketFailureKind(network), FailureKind::kNetwork) << network;
    }
    for (int other :
         {0, 10050, 10052, 10040, 10038, 10048, 11002, 11003, 11004, WSA_ERRNO_BASE + EBADF}) {
        EXPECT_EQ(RasSocketFailureKind(other), FailureKind::kSystem) << other;
    }
}

}  // namespace
