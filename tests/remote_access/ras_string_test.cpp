/*
 * Checks the growable byte string of the remote-access code: its growth, its contents and the
 * record it leaves when memory runs out. Failures are staged with RasMemoryFailAfter, where 0
 * makes the next allocation fail and -1 ends that. The record is preset before a staged failure,
 * and it must be checked before another call records over it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "ras_test_util.h"
#include "remote_access/ras_memory.h"
#include "remote_access/ras_string.h"

namespace {

// The two lists run in step: the test reads capacity[i] after appending appends[i] bytes, so both
// need the same length.
struct GrowthCase {
    const char* name;
    std::vector<uint32_t> appends;   // sizes appended one after the other
    std::vector<uint32_t> capacity;  // capacity after each append
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const GrowthCase& c, std::ostream* os) {
    *os << c.name;
}

class StringGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(StringGrowth, CapacityFollowsTheRoundingRule) {
    String* s = StringNew();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data, nullptr);
    EXPECT_EQ(s->length, 0u);
    EXPECT_EQ(s->capacity, 0u);
    std::string expected;
    const auto& c = GetParam();
    for (size_t i = 0; i < c.appends.size(); ++i) {
        std::string bytes(c.appends[i], '\0');
        for (size_t j = 0; j < bytes.size(); ++j) {
            // The letters run on across appends, since the offset counts what came before: after
            // 15 bytes the next append starts with 'p'. Bytes copied to the wrong place therefore
            // show in the comparison.
            bytes[j] = static_cast<char>('a' + (expected.size() + j) % 26);
        }
        ASSERT_EQ(StringUpdate(s, bytes.data(), c.appends[i]), 1);
        expected += bytes;
        EXPECT_EQ(s->capacity, c.capacity[i]) << "after append " << i;
        EXPECT_EQ(s->length, expected.size());
        ASSERT_NE(s->data, nullptr);
        EXPECT_EQ(std::string(s->data, s->length), expected);
        EXPECT_EQ(s->data[s->length], '\0');
    }
    StringFree(s);
}

// The closing NUL counts too, so 63 bytes fit in 64 but 64 bytes need 128. A later growth adds the
// append, rounded up to 64, to the old capacity: in the last row 1000 becomes 1024, and 64 + 1024
// gives 1088, although 1024 alone would hold the 1002 bytes.
INSTANTIATE_TEST_SUITE_P(
    Examples, StringGrowth,
    ::testing::Values(GrowthCase{"first_15", {15}, {64}},
                      GrowthCase{"then_60_more", {15, 60}, {64, 128}},
                      GrowthCase{"first_64_leaves_room_for_nul", {64}, {128}},
                      GrowthCase{"first_63_fits", {63}, {64}},
                      GrowthCase{"zero_bytes_allocate", {0}, {64}},
                      GrowthCase{"fits_without_growth", {10, 20, 33}, {64, 64, 64}},
                      GrowthCase{"grows_by_the_appended_size", {64, 64}, {128, 192}},
                      GrowthCase{"large_after_small", {1, 1000}, {64, 1088}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(String, HoldsAnyBytes) {
    String* s = StringNew();
    ASSERT_NE(s, nullptr);
    const char bytes[] = {'a', '\0', '\r', '\n', '\xff'};
    ASSERT_EQ(StringUpdate(s, bytes, sizeof bytes), 1);
    ASSERT_EQ(StringUpdate(s, nullptr, 0), 1);
    // Compared by length, because the NUL at index 1 would end a C string comparison after one
    // byte.
    EXPECT_EQ(std::string(s->data, s->length), std::string(bytes, sizeof bytes));
    StringFree(s);
    StringFree(nullptr);
}

TEST(String, AllocationFailuresAreRecorded) {
    PresetRasError();
    RasMemoryFailAfter(0);
    EXPECT_EQ(StringNew(), nullptr);
    RasMemoryFailAfter(-1);
    EXPECT_TRUE(
        RecordIs({"StringNew", "string", 255, "malloc failed :Cannot allocate memory\r\n"}));

    String* s = StringNew();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StringUpdate(s, "abc", 3), 1);
    PresetRasError();
    RasMemoryFailAfter(0);
    // 3 + 100 bytes exceed the capacity of 64, so this append has to allocate and meets the staged
    // failure.
    std::string more(100, 'x');
    EXPECT_EQ(StringUpdate(s, more.data(), 100), 0);
    RasMemoryFailAfter(-1);
    EXPECT_TRUE(
        RecordIs({"StringUpdate", "string", 255, "alloc failed :Cannot allocate memory\r\n"}));
    EXPECT_EQ(std::string(s->data, s->length), "abc") << "a failed append changes nothing";
    EXPECT_EQ(s->capacity, 64u);
    StringFree(s);
}

// The check of a record's line: it accepts the line of the recording call
// and refuses its neighbours and a line that records another operation.
TEST(String, RecordCheckTellsAWrongLine) {
    PresetRasError();  // the thread's record exists before allocations fail
    String* s = StringNew();
    ASSERT_NE(s, nullptr);
    RasMemoryFailAfter(0);
    EXPECT_EQ(StringNew(), nullptr);
    RasMemoryFailAfter(-1);
    const RasError newRecord = RecordCopy();
    RasMemoryFailAfter(0);
    EXPECT_EQ(StringUpdate(s, std::string(100, 'x').data(), 100), 0);
    RasMemoryFailAfter(-1);
    const RasError updateRecord = RecordCopy();
    StringFree(s);

    // A location ends in "line N", so the number starts after the last space.
    auto lineOf = [](const RasError& record) {
        const std::string location = record.location;
        return std::stoi(location.substr(location.rfind(' ') + 1));
    };
    const int newLine = lineOf(newRecord);
    const int updateLine = lineOf(updateRecord);
    const std::string message = "malloc failed :Cannot allocate memory\r\n";
    // Makes a record with a chosen operation and line. The message always matches, so a refusal
    // can only come from the line; errno supplies the system text the message ends with.
    auto checkAt = [&](const char* operation, int line) {
        errno = ENOMEM;
        RasSetLastError(operation, "string", line, RAS_ERR_FATAL, "malloc failed");
        return static_cast<bool>(RecordIs({operation, "string", 255, message}));
    };
    EXPECT_TRUE(checkAt("StringNew", newLine));
    EXPECT_FALSE(checkAt("StringNew", newLine - 1));
    EXPECT_FALSE(checkAt("StringNew", newLine + 1));
    EXPECT_FALSE(checkAt("StringNew", updateLine)) << "the line of another operation";
    EXPECT_FALSE(checkAt("StringUpdate", newLine)) << "the line of another operation";
}

// 3 + (UINT32_MAX - 2) is exactly 2^32, which wraps to 0 in 32 bits and would look like a size
// that fits.
TEST(String, SizeBeyondThe32BitLimitFailsInsteadOfWrapping) {
    String* s = StringNew();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StringUpdate(s, "abc", 3), 1);
    PresetRasError();
    // The bytes are never read: the size alone cannot be held.
    EXPECT_EQ(StringUpdate(s, "", UINT32_MAX - 2), 0);
    EXPECT_TRUE(
        RecordIs({"StringUpdate", "string", 255, "alloc failed :Cannot allocate memory\r\n"}));
    EXPECT_EQ(s->length, 3u);
    StringFree(s);
}

}  // namespace
