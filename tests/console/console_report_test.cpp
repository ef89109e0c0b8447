// The report's summary and the support bundle's parts, without a process:
// the one table that turns verdict lines into what a script reads, the
// README's verdict table against the ids a run can show, the proxy
// credentials taken out, the tar writer read back by Python's tarfile, and
// the bundle file's refusals and mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "resources/string_ids.h"
#include "console/console_report.h"
#include "console/support_bundle.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vemo-report-XXXXXX";
        path_ = mkdtemp(tmpl) != nullptr ? tmpl : "";
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

constexpr unsigned kNoId = 0;  // a line without a string-table id

ConsoleReport Report(bool remoteAccessMode, const std::vector<unsigned>& ids, bool finished) {
    ConsoleReport report;
    report.remoteAccessMode = remoteAccessMode;
    report.finished = finished;
    for (unsigned id : ids) {
        report.lines.push_back({id == kNoId ? std::nullopt : std::optional<unsigned>(id), ""});
    }
    return report;
}

}  // namespace

TEST(ConsoleSummary, VerdictLinesMakeTheSummary) {
    struct Case {
        bool remoteAccessMode;
        std::vector<unsigned> ids;
        bool finished;
        std::optional<std::string> basic;
        std::optional<std::string> remoteAccess;
        bool favourable;
    };
    const std::optional<std::string> none;
    const std::vector<Case> cases = {
        {false, {143, 136, kNoId, 144, 148}, true, "can_introduce", "available", true},
        {false, {143, 149, kNoId, 144, 148}, true, "installed", "available", true},
        // The report to web order failed: remote access itself passed.
        {false, {143, 149, kNoId, 144, 148, 150}, true, "installed", "available", false},
        {false, {143, 130}, true, "blocked", none, false},
        {false, {143, 133}, true, "blocked", none, false},
        {false, {143, 137}, true, "blocked", none, false},
        {false, {143, 134}, true, "blocked", none, false},
        {false, {143, 135}, true, "blocked", none, false},
        {false, {143, 129, kNoId}, true, "error", none, false},
        {false, {143, 136, kNoId, 144, 146}, true, "can_introduce", "blocked", false},
        {false, {143, 136, kNoId, 144, 145}, true, "can_introduce", "mapping_varies", false},
        {false, {143, 149, kNoId, 144, 147}, true, "installed", "delayed_answer_lost", false},
        // Ended without a verdict: in the basic part, in the remote-access part.
        {false, {143}, false, "error", none, false},
        {false, {}, false, "error", none, false},
        {false, {143, 136, kNoId, 144, 129}, false, "can_introduce", "error", false},
        {true, {144, 151}, true, none, "available", true},
        {true, {144, 153}, true, none, "blocked", false},
        {true, {144, 152}, true, none, "mapping_varies", false},
        {true, {144, 154}, true, none, "blocked", false},
        {true, {144, 155}, true, none, "blocked", false},
        {true, {144, 129}, false, none, "error", false},
        {true, {}, false, none, "error", false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (unsigned id : c.ids) {
            trace += std::to_string(id) + " ";
        }
        SCOPED_TRACE(trace + (c.remoteAccessMode ? "(remote access)" : ""));
        const ConsoleReport::Summary summary =
            Report(c.remoteAccessMode, c.ids, c.finished).Summarize();
        EXPECT_EQ(summary.basic, c.basic);
        EXPECT_EQ(summary.remoteAccess, c.remoteAccess);
        EXPECT_EQ(summary.favourable, c.favourable);
    }
}

// The failed check is the first stage that did not pass: a failed test
// before the report to web order that failed after it.
TEST(ConsoleSummary, FailedCheckIsTheFirstStageThatDidNotPass) {
    ConsoleReport report = Report(false, {143, 149, kNoId, 144, 146}, true);
    using Stage = DiagnosisStage;
    report.stages = {{Stage::kInstalledService, 1, 1, "", std::nullopt, 5},
                     {Stage::kRemoteAccess, 1, 11, "0x02: x", DiagnosisTarget{"udp", "a", 8654}, 9},
                     {Stage::kWebOrder, 1, 0, "refused", std::nullopt, 3}};
    const ConsoleReport::Summary summary = report.Summarize();
    ASSERT_TRUE(summary.failedCheck);
    EXPECT_EQ(summary.failedCheck->kind, Stage::kRemoteAccess);
    EXPECT_EQ(TargetOf(*summary.failedCheck)->port, 8654);
    // A favourable run names none.
    report.lines = Report(false, {143, 149, kNoId, 144, 148}, true).lines;
    report.stages[1].result = 0;
    report.stages[2].result = 1;
    EXPECT_FALSE(report.Summarize().failedCheck);
}

// Every line a run can show has its row in the README's verdict table, the
// headings included, for staff who do not read Japanese.
TEST(ConsoleSummary, ReadmeExplainsEveryLineARunCanShow) {
    const std::string readme = ReadFile(VEMO_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    for (unsigned id : {IDS_DIAG_ERROR,
                        IDS_DNS_FAILED,
                        IDS_NO_INTERNET,
                        IDS_PORT_2703_BLOCKED,
                        IDS_PORT_5002_BLOCKED,
                        IDS_CAN_INTRODUCE,
                        IDS_HTTP_REFUSED,
                        IDS_HEADING_BASIC,
                        IDS_HEADING_OPTION,
                        IDS_RAS_MAPPING,
                        IDS_RAS_UNREACHABLE,
                        IDS_RAS_DELAYED_LOST,
                        IDS_RAS_OK,
                        IDS_ALREADY_INSTALLED,
                        IDS_WEB_ORDER_FAILED,
                        IDS_RAS_OPTION_OK,
                        IDS_RAS_OPTION_MAPPING,
                        IDS_RAS_OPTION_UNREACHABLE,
                        IDS_RAS_OPTION_TCP443_SERVER,
                        IDS_RAS_OPTION_TCP443_ALIAS}) {
        EXPECT_NE(readme.find("\n| " + std::to_string(id) + " | "), std::string::npos) << id;
    }
}

TEST(SupportBundle, ProxyCredentialsAreTakenOut) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://user:pass@proxy:3128", "http://proxy:3128"},
        {"http://user:pass@proxy:3128/", "http://proxy:3128/"},
        {"http://user@proxy.example", "http://proxy.example"},
        {"http://:pass@proxy", "http://proxy"},
        {"user:pass@192.0.2.9:8080", "192.0.2.9:8080"},
        {"socks5h://u:p@[2001:db8::1]:1080", "socks5h://[2001:db8::1]:1080"},
        // A password with "@", ":" or "/" unescaped is dropped whole.
        {"http://us@er:p@ss@proxy:8080", "http://proxy:8080"},
        {"http://user:pa/ss@proxy:8080", "http://proxy:8080"},
        {"HTTPS://USER:PASS@PROXY", "HTTPS://PROXY"},
        {"http://proxy:3128", "http://proxy:3128"},
        {"proxy:3128", "proxy:3128"},
        {"localhost,127.0.0.1,.example.com", "localhost,127.0.0.1,.example.com"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(WithoutCredentials(url), shown) << url;
    }
}

// Read back by another tar: names, modes, sizes and bytes, a file of a
// whole number of records and an empty one among them.
TEST(SupportBundle, ArchiveReadsBackWithPythonTarfile) {
    TempDir dir;
    const std::vector<BundleFile> files = {
        {"report.json", "{\"format\": 1}\n"},
        {"empty", ""},
        {"records", std::string(1024, 'x')},
        {"binary", std::string("\0\x1f\x8b\xff\n", 5)},
    };
    const std::string archive = dir.path() + "/a.tar.gz";
    {
        std::ofstream out(archive, std::ios::binary);
        out << TarGz("bundle", files, 1700000000);
    }
    const std::string script =
        "import sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'r:gz') as t:\n"
        "    for m in t.getmembers():\n"
        "        data = t.extractfile(m).read() if m.isfile() else b''\n"
        "        print(m.name, oct(m.mode), m.size, m.mtime, m.type.decode(), data.hex())\n";
    {
        std::ofstream out(dir.path() + "/list.py");
        out << script;
    }
    const std::string listing = dir.path() + "/listing";
    ASSERT_EQ(
        std::system(
            ("python3 '" + dir.path() + "/list.py' '" + archive + "' > '" + listing + "'").c_str()),
        0);
    auto hex = [](const std::string& data) {
        std::string text;
        char byte[3];
        for (unsigned char c : data) {
            std::snprintf(byte, sizeof byte, "%02x", c);
            text += byte;
        }
        return text;
    };
    std::string expected = "bundle 0o700 0 1700000000 5 \n";
    for (const BundleFile& file : files) {
        expected += "bundle/" + file.name + " 0o600 " + std::to_string(file.data.size()) +
                    " 1700000000 0 " + hex(file.data) + "\n";
    }
    EXPECT_EQ(ReadFile(listing), expected);
}

// Never over an existing file unless forced, never through a link, never
// into anything but a regular file, always mode 0600.
TEST(SupportBundle, FileIsNewPrivateAndNeverALink) {
    TempDir dir;
    const std::string existing = dir.path() + "/existing";
    const std::string link = dir.path() + "/link";
    const std::string fifo = dir.path() + "/fifo";
    const std::string fresh = dir.path() + "/fresh.tar.gz";
    {
        std::ofstream out(existing);
        out << "keep";
    }
    chmod(existing.c_str(), 0644);
    ASSERT_EQ(symlink(existing.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const mode_t oldMask = umask(0);  // the mode is the program's, whatever the umask

    EXPECT_NE(BundleRefusal(existing, false).find("exists; --force replaces it"),
              std::string::npos);
    EXPECT_EQ(BundleRefusal(existing, true), "");
    EXPECT_NE(BundleRefusal(link, true).find("symbolic link"), std::string::npos);
    EXPECT_NE(BundleRefusal(fifo, true).find("not a regular file"), std::string::npos);
    EXPECT_EQ(BundleRefusal(fresh, false), "");

    // The checks again where the file is made: a path taken meanwhile.
    EXPECT_NE(WriteBundleFile(existing, "new", false).find("exists"), std::string::npos);
    EXPECT_NE(WriteBundleFile(link, "new", true).find("symbolic link"), std::string::npos);
    EXPECT_NE(WriteBundleFile(fifo, "new", true).find("not a regular file"), std::string::npos);
    EXPECT_EQ(ReadFile(existing), "keep");

    struct stat st {};
    EXPECT_EQ(WriteBundleFile(fresh, "new", false), "");
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(WriteBundleFile(existing, "forced", true), "");
    EXPECT_EQ(ReadFile(existing), "forced");
    ASSERT_EQ(stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    umask(oldMask);
}
