#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "platform/winsock.h"
#include "ras_test_util.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_error.h"

namespace {

TEST(RasError, LocationAndMessageForms) {
    errno = 0;
    RasSetLastError("AaaClientRecv", "aaa_client", 412, RAS_ERR_NETWORK, "%s timeout: %d", "read",
                    7);
    const RasError* error = RasGetLastError();
    EXPECT_EQ(error->code, 2);
    EXPECT_STREQ(error->location, "AaaClientRecv at aaa_client line 412");
    EXPECT_STREQ(error->message, "read timeout: 7");

    RasSetLastError("Op", "mod", 3, RAS_ERR_PROTOCOL, nullptr);
    EXPECT_EQ(error->code, 1);
    EXPECT_STREQ(error->location, "Op at mod line 3");
    EXPECT_STREQ(error->message, "") << "no format: the old message is cleared";
    EXPECT_EQ(error->site.file, nullptr) << "a line alone: made by hand";
}

// A record made at a call names that call's line, and keeps its source.
TEST(RasError, SiteOfTheRecordingCall) {
    errno = 0;
    RasSetLastError("Op", "mod", RasSite::Here(), RAS_ERR_FATAL, "x");
    const unsigned line = __LINE__ - 1;  // the call above
    const RasError* error = RasGetLastError();
    EXPECT_EQ(std::string(error->location), "Op at mod line " + std::to_string(line));
    EXPECT_STREQ(error->site.file, __FILE__);
    EXPECT_EQ(error->site.line, line);
}

TEST(RasError, LocationCutAt255) {
    errno = 0;
    std::string operation(300, 'o');
    RasSetLastError(operation.c_str(), "mod", 1, RAS_ERR_FATAL, "x");
    const RasError* error = RasGetLastError();
    EXPECT_EQ(std::strlen(error->location), 255u);
    EXPECT_EQ(std::string(error->location), std::string(255, 'o'));
}

TEST(RasError, MessageCutAt2046And2047) {
    std::string longText(3000, 'm');
    errno = 0;
    RasSetLastError("Op", "mod", 1, RAS_ERR_FATAL, "%s", longText.c_str());
    EXPECT_EQ(std::string(RasGetLastError()->message), std::string(2046, 'm'));

    // The system text still gets its one byte: the space of " :".
    errno = ECONNREFUSED;
    RasSetLastError("Op", "mod", 1, RAS_ERR_FATAL, "%s", longText.c_str());
    EXPECT_EQ(std::string(RasGetLastError()->message), std::string(2046, 'm') + " ");

    // A shorter message leaves the system text cut at 2047 bytes in all.
    std::string text2040(2040, 'm');
    errno = ECONNREFUSED;
    RasSetLastError("Op", "mod", 1, RAS_ERR_FATAL, "%s", text2040.c_str());
    EXPECT_EQ(std::string(RasGetLastError()->message), text2040 + " :Conne");
}

TEST(RasError, SystemTextOfTheFailingCallIsAppended) {
    errno = 0;
    ASSERT_EQ(close(-1), -1);  // leaves EBADF
    RasSetLastError("Op", "mod", 1, RAS_ERR_FATAL, "close failed");
    EXPECT_STREQ(RasGetLastError()->message, "close failed :Bad file descriptor\r\n");

    // Also a failure of the program's own kind carries what the last failing
    // call left behind.
    RasSetLastError("Op", "mod", 2, RAS_ERR_PROTOCOL, "%s is not found", "Port");
    EXPECT_STREQ(RasGetLastError()->message, "Port is not found :Bad file descriptor\r\n");
    errno = 0;
}

TEST(RasError, RecordIsPerThreadAndStartsZeroed) {
    PresetRasError();
    RasError seen{};
    std::thread other([&] {
        seen = *RasGetLastError();
        RasSetLastError("Other", "thread", 9, RAS_ERR_NETWORK, "elsewhere");
    });
    other.join();
    RasError zero{};
    EXPECT_TRUE(SameRecord(seen, zero));
    EXPECT_EQ(RasGetLastError()->code, RAS_ERR_FATAL);
    EXPECT_STREQ(RasGetLastError()->message, PRESET_MESSAGE);
}

// The check of a record's line: it accepts the record the module made and
// refuses the same texts and line made anywhere else.
TEST(RasError, RecordCheckTellsAMadeUpRecord) {
    PresetRasError();
    AaaResponse response;
    EXPECT_FALSE(AaaParseStatusLine("200\r\n", response));
    const ExpectedRecord expected{"_AaaClientParseHeader", "aaa_client", 1, "200\r\n"};
    EXPECT_TRUE(RecordIs(expected));
    const unsigned line = RecordCopy().site.line;

    RasSetLastError("_AaaClientParseHeader", "aaa_client", line, RAS_ERR_PROTOCOL, "200\r\n");
    EXPECT_FALSE(RecordIs(expected)) << "the line alone";
    RasSetLastError("_AaaClientParseHeader", "aaa_client", RasSite::Here(), RAS_ERR_PROTOCOL,
                    "200\r\n");
    EXPECT_FALSE(RecordIs(expected)) << "made outside the module";
}

TEST(RasError, SocketErrorCodes) {
    for (int network : {10049, 10051, 10053, 10054, 10060, 10061, 10065, 11001}) {
        WSASetLastError(network);
        EXPECT_EQ(RasSocketErrorCode(), RAS_ERR_NETWORK) << network;
    }
    for (int other :
         {0, 10050, 10052, 10040, 10038, 10048, 11002, 11003, 11004, WSA_ERRNO_BASE + EBADF}) {
        WSASetLastError(other);
        EXPECT_EQ(RasSocketErrorCode(), RAS_ERR_FATAL) << other;
    }
    WSASetLastError(0);
}

}  // namespace
