#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/failure_text.h"
#include "ras_test_util.h"
#include "remote_access/aaa_client.h"
#include "remote_access/failure_trail.h"

namespace {

// A failure made by hand at line `line` of module "mod".
Failure Made(FailureKind kind, std::string message, int systemError = 0, unsigned line = 1,
             const char* operation = "Op") {
    return MakeFailure(FailureSite{"mod", line}, kind, operation, std::move(message), systemError);
}

// A failure of the program's own kind carries the system text of the
// failure before it on the trail; one with a system error of its own
// keeps that.
TEST(FailureTrail, CarriesTheLastSystemError) {
    FailureTrail trail;
    EXPECT_FALSE(trail.last()) << "no failure yet";

    trail.Add(Made(FailureKind::kSystem, "close failed", EBADF));
    const Failure& kept = trail.Add(Made(FailureKind::kProtocol, "Port is not found", 0, 2));
    EXPECT_EQ(FailureMessage(kept), "Port is not found :Bad file descriptor\r\n");
    EXPECT_EQ(kept.systemError, EBADF);
    EXPECT_EQ(&*trail.last(), &kept);

    trail.Add(Made(FailureKind::kNetwork, "recv failed", ECONNREFUSED, 3));
    EXPECT_EQ(FailureMessage(*trail.last()), "recv failed :Connection refused\r\n");

    // Before any system error, none is carried.
    FailureTrail fresh(PresetFailure());
    EXPECT_EQ(FailureMessage(fresh.Add(Made(FailureKind::kProtocol, "empty line", 0, 4))),
              "empty line");
}

// The check of a failure's line: it accepts the failure the module made
// and refuses the same texts and line made anywhere else.
TEST(FailureRecord, CheckTellsAMadeUpRecord) {
    AaaResponse response;
    const Status parsed = AaaParseStatusLine("200\r\n", response);
    const ExpectedRecord expected{"_AaaClientParseHeader", "aaa_client", 1, "200\r\n"};
    EXPECT_TRUE(RecordIs(parsed, expected));
    ASSERT_TRUE(parsed);
    const unsigned line = parsed->site.line;

    EXPECT_FALSE(RecordIs(MakeFailure(FailureSite{"aaa_client", line}, FailureKind::kProtocol,
                                      "_AaaClientParseHeader", "200\r\n"),
                          expected))
        << "the line alone";
    EXPECT_FALSE(RecordIs(MakeFailure(FailureSite::Here("aaa_client"), FailureKind::kProtocol,
                                      "_AaaClientParseHeader", "200\r\n"),
                          expected))
        << "made outside the module";
}

}  // namespace
