/*
 * Checks the bytes that reach the log file through the process-wide log: labels, line ends,
 * timestamps, the text forms of LogMessage, and the entry made for a line shown to the user.
 * Further tests cover paths that must be refused, the mode of a new file and writes from two
 * threads. Each test creates a TempLog before it writes, then reads the file back as raw bytes or
 * as entries. The log object is shared by the tests, so one that points it at another path sets it
 * back before going on.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/log_subscriber.h"
#include "events/diagnosis_events.h"
#include "log/log_file.h"
#include "platform/error.h"
#include "support/recorders.h"
#include "support/temp_log.h"

namespace {

LogFile& Log() {
    return ProcessLog();
}

// The writes go to one file in the order given. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct EntryCase {
    const char* name;
    std::vector<std::pair<int, std::string>> writes;
    std::string expected;  // file bytes with timestamps removed
};

class LogEntryBytes : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LogEntryBytes, FileHoldsExactBytes) {
    TempLog log;
    for (const auto& [kind, text] : GetParam().writes) {
        Log().Write(kind, text);
    }
    // Timestamps are replaced by "<ts>" first, so the expected bytes don't depend on the clock.
    EXPECT_EQ(MarkTimestamps(log.bytes()), GetParam().expected);
}

// An LF ends up as one CRLF whatever CRs stood before it: "body\r\r\nend\r\n" gives
// "body\r\nend\r\n". A CR with no LF after it is kept. No line end is added either, so "one" and
// the next entry share a line.
INSTANTIATE_TEST_SUITE_P(
    Entries, LogEntryBytes,
    ::testing::Values(
        EntryCase{"info",
                  {{LOG_INFO, "Diagnosing option services...\n"}},
                  "<ts>[info]Diagnosing option services...\r\n"},
        EntryCase{
            "every_label",
            {{LOG_MESSAGE, "m\n"}, {LOG_ERROR, "e\n"}, {LOG_WARNING, "w\n"}, {LOG_INFO, "i\n"}},
            "<ts>[message]m\r\n<ts>[error]e\r\n<ts>[warning]w\r\n<ts>[info]i\r\n"},
        EntryCase{"raw_has_no_stamp", {{LOG_RAW, "#\n"}}, "#\r\n"},
        EntryCase{"crlf_reduced_then_widened",
                  {{LOG_MESSAGE, "first\r\nsecond\n"}},
                  "<ts>[message]first\r\nsecond\r\n"},
        EntryCase{"no_cr_cr_lf", {{LOG_INFO, "body\r\r\nend\r\n"}}, "<ts>[info]body\r\nend\r\n"},
        EntryCase{"lone_cr_stays", {{LOG_INFO, "a\rb\n"}}, "<ts>[info]a\rb\r\n"},
        EntryCase{"no_final_lf_joins_lines",
                  {{LOG_INFO, "one"}, {LOG_INFO, "two\n"}},
                  "<ts>[info]one<ts>[info]two\r\n"},
        EntryCase{"percent_unchanged", {{LOG_ERROR, "100% %s %d\n"}}, "<ts>[error]100% %s %d\r\n"},
        EntryCase{"empty_message_line", {{LOG_MESSAGE, "\n"}}, "<ts>[message]\r\n"},
        EntryCase{"unknown_kinds_dropped",
                  {{5, "x\n"}, {-2, "y\n"}, {LOG_INFO, "z\n"}},
                  "<ts>[info]z\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogFile, TimestampIsZeroPaddedLocalTime) {
    TempLog log;
    time_t before = time(nullptr);
    Log().Write(LOG_INFO, "x\n");
    std::string bytes = log.bytes();
    ASSERT_EQ(MarkTimestamps(bytes), "<ts>[info]x\r\n");
    ASSERT_TRUE(IsTimestampAt(bytes, 0)) << bytes;
    struct tm tm {};
    localtime_r(&before, &tm);
    char day[64];
    std::snprintf(day, sizeof day, "%4d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // The date takes the first ten characters: four for the year, two each for month and day, and
    // two slashes.
    EXPECT_EQ(bytes.substr(0, 10), day);
}

// The log's subscriber of a run writes each shown line as the [message]
// entry, after the front end before it has shown the line.
TEST(LogSubscriber, ShownLineBecomesTheMessageEntryAfterTheFrontEnd) {
    // Reads the log file at the moment the line is shown to it. fileHadEntry starts as true, so
    // the test also fails if LineShown is never called.
    struct CheckingView : DiagnosisEvents {
        std::string path;
        bool fileHadEntry = true;
        std::string shown;
        void LineShown(const std::string& text, std::optional<unsigned>) override {
            // If the file doesn't exist yet, the stream yields nothing and the search finds no
            // entry, which is the result wanted here.
            std::ifstream in(path, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), {});
            fileHadEntry = content.find("two") != std::string::npos;
            shown = ShownLineText(text);
        }
    } view;
    TempLog log;
    view.path = log.path();
    LogSubscriber logged(ProcessLog());
    // The order of this list is what the test is about: the view must be called before the log's
    // subscriber.
    DiagnosisFanOut events{&view, &logged};
    events.LineShown("one\r\ntwo", 140u);
    EXPECT_EQ(view.shown, "one\ntwo\n");
    EXPECT_FALSE(view.fileHadEntry);
    EXPECT_EQ(MarkTimestamps(log.bytes()), "<ts>[message]one\r\ntwo\r\n");
}

// The file isn't even created, so a dropped kind leaves no trace on disk, not just no text.
TEST(LogFile, UnknownKindWritesNothing) {
    TempLog log;
    Log().Write(5, "x\n");
    Log().Write(-2, "x\n");
    EXPECT_FALSE(std::filesystem::exists(log.path()));
}

// With true, a line end is added to the text. With false, the text stays open and the next entry
// joins it, unless a module and line are given: then " (probe_socket:42)" and a line end follow.
// Percent signs come through as plain text in each form.
TEST(LogMessage, FormsOfTheEntryText) {
    TempLog log;
    LogMessage(LOG_ERROR, "Socket wait failed 50%", false, "probe_socket", 42);
    LogMessage(LOG_INFO, "with newline %d", true);
    LogMessage(LOG_INFO, "without %s", false);
    LogMessage(LOG_INFO, "next\n", false);
    EXPECT_EQ(MarkTimestamps(log.bytes()),
              "<ts>[error]Socket wait failed 50% (probe_socket:42)\r\n"
              "<ts>[info]with newline %d\r\n"
              "<ts>[info]without %s<ts>[info]next\r\n");
}

TEST(LogFile, UnwritablePathRaisesAndNextWriteStartsAfresh) {
    TempLog log;
    // The parent directories don't exist, so the file can't be created, whatever rights the test
    // runs with.
    const std::string bad = log.dir() + "/missing/dir/vemochecker.log";
    Log().SetPath(bad.c_str());
    try {
        Log().Write(LOG_MESSAGE, "lost\n");
        // Reached only if Write returns normally.
        FAIL() << "no error raised";
    } catch (const FileError& e) {
        EXPECT_EQ(e.fileName(), bad);
        EXPECT_EQ(e.cause().code(), 0x20000100u);
    }

    // The lock was released: another thread's write completes at once.
    Log().SetPath(log.path().c_str());
    // The write runs on a second thread because a lock still held by this one would block it
    // there, while some kinds of lock would let the same thread in again.
    auto other = std::async(std::launch::async, [] { Log().Write(LOG_INFO, "after\n"); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Rethrows here anything the write threw on its thread.
    other.get();
    // The failed entry is gone for good: "lost" isn't kept back and written with the next one.
    EXPECT_EQ(log.entries(), std::vector<std::string>{"[info]after"});
}

// What is at the log path is not ours: a symbolic link, a directory, or a
// file of another user. Each is refused like a file that cannot be opened.
TEST(LogFile, RefusesLinksDirectoriesAndForeignFiles) {
    TempLog log;
    const std::string target = log.dir() + "/target";
    { std::ofstream(target) << "keep"; }

    // The link leads to an ordinary file that exists, so the refusal is due to the link itself.
    // The target must keep its content, neither emptied nor added to.
    ASSERT_EQ(symlink(target.c_str(), log.path().c_str()), 0);
    EXPECT_THROW(Log().Write(LOG_INFO, "x\n"), FileError);
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep");
    // Frees the path, as mkdir would fail with the link still there.
    unlink(log.path().c_str());

    ASSERT_EQ(mkdir(log.path().c_str(), 0700), 0);
    EXPECT_THROW(Log().Write(LOG_INFO, "x\n"), FileError);
    rmdir(log.path().c_str());

    // Giving a file to another user takes root's rights, so other users pass over this part.
    if (geteuid() == 0) {
        { std::ofstream(log.path()) << ""; }
        ASSERT_EQ(chown(log.path().c_str(), 65534, 65534), 0);
        EXPECT_THROW(Log().Write(LOG_INFO, "x\n"), FileError);
        // Still empty: the refusal came before any byte was written.
        EXPECT_EQ(std::filesystem::file_size(log.path()), 0u);
    }
}

TEST(LogFile, NewFileIsPrivate) {
    TempLog log;
    Log().Write(LOG_INFO, "x\n");
    struct stat st {};
    ASSERT_EQ(stat(log.path().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogFile, ConcurrentWritersNeverInterleave) {
    TempLog log;
    constexpr int kEntries = 300;
    auto writer = [](char tag) {
        for (int i = 0; i < kEntries; ++i) {
            Log().Write(i % 2 ? LOG_INFO : LOG_MESSAGE,
                        std::string(200, tag) + "\n" + std::string(100, tag) + "\n");
        }
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    auto lines = log.entries();
    // Two writers, 300 entries each, two lines an entry: 1,200 lines.
    ASSERT_EQ(lines.size(), 4u * kEntries);
    for (size_t i = 0; i < lines.size(); i += 2) {
        const std::string& head = lines[i];
        ASSERT_TRUE(head == "[info]" + std::string(200, 'a') ||
                    head == "[message]" + std::string(200, 'a') ||
                    head == "[info]" + std::string(200, 'b') ||
                    head == "[message]" + std::string(200, 'b'))
            << "line " << i;
        // The head's last character is its writer's letter, so the second line must be 100 of the
        // same letter. A head of 'a' followed by a line of 'b' means another entry got in between.
        EXPECT_EQ(lines[i + 1], std::string(100, head.back())) << "line " << i + 1;
    }
}

}  // namespace
