// Two threads writing many entries at once: every entry arrives, whole, in
// each writer's order, and the view sees the user-facing ones in the order
// of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log_file.h"
#include "support/temp_log.h"

namespace {

// Keeps the user-facing texts only; a recorder of every message would
// hold far more than this test needs.
class ShownTexts : public VmWindow {
public:
    LRESULT SendMessage(unsigned msg, WPARAM, LPARAM lParam) override {
        if (msg == WM_LOG_MESSAGE) {
            std::lock_guard<std::mutex> guard(mutex_);
            texts_.emplace_back(reinterpret_cast<const char*>(lParam));
        }
        return 0;
    }
    bool PostMessage(unsigned, WPARAM, LPARAM) override { return true; }
    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

constexpr int kEntriesPerWriter = 10'000;

// "<writer> <number> head" and "<writer> <number> tail": two lines, so an
// entry cut by another one shows.
std::string EntryText(char writer, int number) {
    char head[64];
    std::snprintf(head, sizeof head, "%c %05d ", writer, number);
    return head + std::string("head ") + std::string(64, writer) + "\r\n" + head + "tail\n";
}

TEST(LogEndurance, TwoWritersTenThousandEntriesEachNoneLostNoneInterleaved) {
    ShownTexts view;
    TempLog log(&view);
    auto writer = [](char tag) {
        for (int i = 0; i < kEntriesPerWriter; ++i) {
            // Every third entry is user-facing and also goes to the view.
            ProcessLog().Write(i % 3 == 0 ? LOG_MESSAGE : LOG_INFO, EntryText(tag, i));
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    const std::vector<std::string> lines = log.entries();
    ASSERT_EQ(lines.size(), 2u * 2 * kEntriesPerWriter);
    std::map<char, int> next = {{'a', 0}, {'b', 0}};
    std::vector<std::string> fileShown;
    for (size_t i = 0; i < lines.size(); i += 2) {
        const std::string& head = lines[i];
        const bool message = head.starts_with("[message]");
        const std::string text = head.substr(head.find(']') + 1);
        ASSERT_GE(text.size(), 8u) << "line " << i << ": " << head;
        const char tag = text[0];
        ASSERT_TRUE(next.count(tag)) << "line " << i << ": " << head;
        const int number = next[tag]++;
        const std::string expected = EntryText(tag, number);
        const std::string first = expected.substr(0, expected.find("\r\n"));
        ASSERT_EQ(text, first) << "line " << i << ": an entry is missing or out of order";
        ASSERT_EQ(message, number % 3 == 0) << "line " << i;
        char tail[64];
        std::snprintf(tail, sizeof tail, "%c %05d tail", tag, number);
        ASSERT_EQ(lines[i + 1], tail) << "line " << i + 1 << ": the entry was cut";
        if (message) {
            fileShown.push_back(first + "\r\n" + tail + "\r\n");
        }
    }
    EXPECT_EQ(next['a'], kEntriesPerWriter);
    EXPECT_EQ(next['b'], kEntriesPerWriter);
    // The view got each user-facing entry once, in the file's order.
    EXPECT_EQ(view.texts(), fileShown);
}

}  // namespace
