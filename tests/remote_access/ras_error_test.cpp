#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/socket_error.h"
#include "ras_test_util.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_error.h"

namespace {

TEST(RasError, LocationAndMessageForms) {
    RasError error = RasMakeError("AaaClientRecv", "aaa_client", 412, RAS_ERR_NETWORK, 0,
                                  "%s timeout: %d", "read", 7);
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.location, "AaaClientRecv at aaa_client line 412");
    EXPECT_EQ(error.message, "read timeout: 7");

    error = RasMakeError("Op", "mod", 3, RAS_ERR_PROTOCOL, 0, nullptr);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.location, "Op at mod line 3");
    EXPECT_EQ(error.message, "") << "no format: no message";
    EXPECT_EQ(error.site.file, nullptr) << "a line alone: made by hand";
}

// A failure made at a call names that call's line, and keeps its source.
TEST(RasError, SiteOfTheMakingCall) {
    const RasError error = RasMakeError("Op", "mod", RasSite::Here(), RAS_ERR_FATAL, 0, "x");
    const unsigned line = __LINE__ - 1;  // the call above
    EXPECT_EQ(error.location, "Op at mod line " + std::to_string(line));
    EXPECT_STREQ(error.site.file, __FILE__);
    EXPECT_EQ(error.site.line, line);
}

TEST(RasError, LocationCutAt255) {
    std::string operation(300, 'o');
    const RasError error = RasMakeError(operation.c_str(), "mod", 1, RAS_ERR_FATAL, 0, "x");
    EXPECT_EQ(error.location, std::string(255, 'o'));
}

TEST(RasError, MessageCutAt2046And2047) {
    std::string longText(3000, 'm');
    EXPECT_EQ(RasMakeError("Op", "mod", 1, RAS_ERR_FATAL, 0, "%s", longText.c_str()).message,
              std::string(2046, 'm'));

    // The system text still gets its one byte: the space of " :".
    EXPECT_EQ(
        RasMakeError("Op", "mod", 1, RAS_ERR_FATAL, ECONNREFUSED, "%s", longText.c_str()).message,
        std::string(2046, 'm') + " ");

    // A shorter message leaves the system text cut at 2047 bytes in all.
    std::string text2040(2040, 'm');
    EXPECT_EQ(
        RasMakeError("Op", "mod", 1, RAS_ERR_FATAL, ECONNREFUSED, "%s", text2040.c_str()).message,
        text2040 + " :Conne");
}

TEST(RasError, SystemTextOfTheFailingCallIsAppended) {
    const RasError error = RasMakeError("Op", "mod", 1, RAS_ERR_FATAL, EBADF, "close failed");
    EXPECT_EQ(error.message, "close failed :Bad file descriptor\r\n");
    EXPECT_EQ(error.systemError, EBADF);
}

// A failure of the program's own kind carries the system text of the
// failure before it on the trail; one with a system error of its own
// keeps that.
TEST(RasError, TrailCarriesTheLastSystemError) {
    RasTrail trail;
    EXPECT_TRUE(SameRecord(trail.last(), RasError{})) << "no failure yet";

    trail.Add(RasMakeError("Op", "mod", 1, RAS_ERR_FATAL, EBADF, "close failed"));
    const RasError& kept = trail.Add(RasMakeError(
        "Op", "mod", 2, RAS_ERR_PROTOCOL, RAS_SYSTEM_ERROR_OF_TRAIL, "%s is not found", "Port"));
    EXPECT_EQ(kept.message, "Port is not found :Bad file descriptor\r\n");
    EXPECT_EQ(kept.systemError, EBADF);
    EXPECT_TRUE(SameRecord(trail.last(), kept));

    trail.Add(RasMakeError("Op", "mod", 3, RAS_ERR_NETWORK, ECONNREFUSED, "recv failed"));
    EXPECT_EQ(trail.last().message, "recv failed :Connection refused\r\n");

    // Before any system error, none is carried.
    RasTrail fresh(PresetRasError());
    EXPECT_EQ(fresh
                  .Add(RasMakeError("Op", "mod", 4, RAS_ERR_PROTOCOL, RAS_SYSTEM_ERROR_OF_TRAIL,
                                    "empty line"))
                  .message,
              "empty line");
}

// The check of a failure's line: it accepts the failure the module made
// and refuses the same texts and line made anywhere else.
TEST(RasError, RecordCheckTellsAMadeUpRecord) {
    AaaResponse response;
    const RasStatus parsed = AaaParseStatusLine("200\r\n", response);
    const ExpectedRecord expected{"_AaaClientParseHeader", "aaa_client", 1, "200\r\n"};
    EXPECT_TRUE(RecordIs(parsed, expected));
    ASSERT_TRUE(parsed);
    const unsigned line = parsed->site.line;

    EXPECT_FALSE(RecordIs(
        RasMakeError("_AaaClientParseHeader", "aaa_client", line, RAS_ERR_PROTOCOL, 0, "200\r\n"),
        expected))
        << "the line alone";
    EXPECT_FALSE(RecordIs(RasMakeError("_AaaClientParseHeader", "aaa_client", RasSite::Here(),
                                       RAS_ERR_PROTOCOL, 0, "200\r\n"),
                          expected))
        << "made outside the module";
}

TEST(RasError, SocketErrorCodes) {
    for (int network : {10049, 10051, 10053, 10054, 10060, 10061, 10065, 11001}) {
        EXPECT_EQ(RasSocketErrorCode(network), RAS_ERR_NETWORK) << network;
    }
    for (int other :
         {0, 10050, 10052, 10040, 10038, 10048, 11002, 11003, 11004, WSA_ERRNO_BASE + EBADF}) {
        EXPECT_EQ(RasSocketErrorCode(other), RAS_ERR_FATAL) << other;
    }
}

}  // namespace
