// The deadline of every wait, and the time-outs the program passes down.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "platform/deadline.h"

namespace {

using std::chrono::seconds;

// The values a run of the program passes down. Each one is waited out for
// real by a lab scenario (lab/scenarios), never by a unit test.
TEST(ProductionTimeouts, AreTheProgramsOwnValues) {
    const Timeouts& t = ProductionTimeouts();
    EXPECT_EQ(t.connect, Milliseconds::zero()) << "the system's connection time-out";
    EXPECT_EQ(t.send, seconds(10));
    EXPECT_EQ(t.receive, seconds(10));
    EXPECT_EQ(t.response, seconds(30));
    EXPECT_EQ(t.tlsWait, seconds(10));
    EXPECT_EQ(t.tlsExchange, seconds(30));
    EXPECT_EQ(t.installedService.connect, seconds(10));
    EXPECT_EQ(t.installedService.total, seconds(30));
    EXPECT_EQ(t.webOrder.connect, seconds(10));
    EXPECT_EQ(t.webOrder.total, seconds(30));
    EXPECT_EQ(t.remoteAccess.exchange, seconds(5));
    EXPECT_EQ(t.remoteAccess.delayed, seconds(30));
}

TEST(Deadline, NeverHasNoLimit) {
    const Deadline never = Deadline::Never();
    EXPECT_TRUE(never.IsNever());
    EXPECT_FALSE(never.Expired());
    EXPECT_EQ(never.Remaining(), Milliseconds::max());
    EXPECT_EQ(never.PollMilliseconds(), -1);
    EXPECT_TRUE(Deadline().IsNever());
}

TEST(Deadline, RemainingCountsDownAndEndsAtZero) {
    const Deadline d = Deadline::In(Milliseconds(300));
    EXPECT_FALSE(d.IsNever());
    EXPECT_FALSE(d.Expired());
    EXPECT_GT(d.Remaining(), Milliseconds(200));
    EXPECT_LE(d.Remaining(), Milliseconds(300));
    std::this_thread::sleep_for(Milliseconds(320));
    EXPECT_TRUE(d.Expired());
    EXPECT_EQ(d.Remaining(), Milliseconds::zero());
    EXPECT_EQ(d.PollMilliseconds(), 0);
    // Zero and less are over at once.
    EXPECT_TRUE(Deadline::In(Milliseconds::zero()).Expired());
    EXPECT_TRUE(Deadline::In(Milliseconds(-5)).Expired());
}

// A wait of Remaining() never ends before the deadline: the time left is
// rounded up.
TEST(Deadline, RemainingIsRoundedUp) {
    const auto ms = Deadline::In(seconds(1)).Remaining();
    EXPECT_GE(ms, Milliseconds(990));
    EXPECT_LE(ms, Milliseconds(1000));
}

TEST(Deadline, PollMillisecondsIsCappedForFarDeadlines) {
    const Deadline far =
        Deadline::In(std::chrono::duration_cast<Milliseconds>(std::chrono::hours(24 * 365 * 100)));
    EXPECT_EQ(far.PollMilliseconds(), INT_MAX);
}

TEST(Deadline, EarlierOfTakesTheFirstToEnd) {
    const Deadline near = Deadline::In(Milliseconds(100));
    const Deadline far = Deadline::In(seconds(100));
    EXPECT_LE(near.EarlierOf(far).Remaining(), Milliseconds(100));
    EXPECT_LE(far.EarlierOf(near).Remaining(), Milliseconds(100));
    EXPECT_LE(near.EarlierOf(Deadline::Never()).Remaining(), Milliseconds(100));
    EXPECT_LE(Deadline::Never().EarlierOf(near).Remaining(), Milliseconds(100));
    EXPECT_TRUE(Deadline::Never().EarlierOf(Deadline::Never()).IsNever());
}

}  // namespace
