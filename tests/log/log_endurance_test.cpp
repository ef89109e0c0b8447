// Two threads writing many entries at once: every entry arrives, whole, in
// each writer's order.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "log/log_file.h"
#include "support/temp_log.h"

namespace {

// With two writers and two lines an entry, the log ends up with 40,000 lines.
constexpr int kEntriesPerWriter = 10'000;

// "<writer> <number> head" and "<writer> <number> tail": two lines, so an
// entry cut by another one shows.
std::string EntryText(char writer, int number) {
    char head[64];
    std::snprintf(head, sizeof head, "%c %05d ", writer, number);
    // The CRLF inside and the bare LF at the end both come back as line ends, so an entry reads as
    // two lines. Only the first one carries the log's label.
    return head + std::string("head ") + std::string(64, writer) + "\r\n" + head + "tail\n";
}

TEST(LogEndurance, TwoWritersTenThousandEntriesEachNoneLostNoneInterleaved) {
    TempLog log;
    auto writer = [](char tag) {
        for (int i = 0; i < kEntriesPerWriter; ++i) {
            // Every third entry is user-facing.
            ProcessLog().Write(i % 3 == 0 ? LOG_MESSAGE : LOG_INFO, EntryText(tag, i));
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    const std::vector<std::string> lines = log.entries();
    // Stopping here on a wrong count also keeps lines[i + 1] below in range, since the count is
    // then even.
    ASSERT_EQ(lines.size(), 2u * 2 * kEntriesPerWriter);
    std::map<char, int> next = {{'a', 0}, {'b', 0}};
    for (size_t i = 0; i < lines.size(); i += 2) {
        const std::string& head = lines[i];
        const bool message = head.starts_with("[message]");
        const std::string text = head.substr(head.find(']') + 1);
        // Eight is the length of the shared prefix, as in "a 00042 ", so text[0] exists.
        ASSERT_GE(text.size(), 8u) << "line " << i << ": " << head;
        const char tag = text[0];
        ASSERT_TRUE(next.count(tag)) << "line " << i << ": " << head;
        // Counting per writer leaves the mix of the two free but fixes each one's own order: if
        // entry 7 of a writer were lost, its entry 8 would be compared with number 7 and fail.
        const int number = next[tag]++;
        const std::string expected = EntryText(tag, number);
        const std::string first = expected.substr(0, expected.find("\r\n"));
        ASSERT_EQ(text, first) << "line " << i << ": an entry is missing or out of order";
        ASSERT_EQ(message, number % 3 == 0) << "line " << i;
        char tail[64];
        std::snprintf(tail, sizeof tail, "%c %05d tail", tag, number);
        ASSERT_EQ(lines[i + 1], tail) << "line " << i + 1 << ": the entry was cut";
    }
    EXPECT_EQ(next['a'], kEntriesPerWriter);
    EXPECT_EQ(next['b'], kEntriesPerWriter);
}

}  // namespace
