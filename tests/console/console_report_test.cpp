// The report's JSON and the support bundle's parts, without a process:
// the JSON read from the run's report, the README's verdict table against the ids a run can show,
// the proxy credentials taken out, the tar writer read back by Python's tarfile, and the bundle
// file's refusals and mode.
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

#include "console/console_report.h"
#include "console/support_bundle.h"
#include "resources/string_ids.h"
#include "support/temp_dir.h"

// The JSON object takes the summary, the lines, the stages, the proxies
// and the remote-access result from the run's report as they are: nothing
// is worked out again from the lines.
TEST(ConsoleReportJson, ReadsTheRunsReport) {
    ConsoleReport report;
    RunReport& run = report.run;
    run.lines.push_back({IDS_HEADING_BASIC, "heading"});
    run.lines.push_back({std::nullopt, "two\r\nlines\r\n"});
    run.end = RunEnd::kVerdict;
    run.basic = BasicVerdict::kInstalled;
    run.remoteAccess = RemoteAccessVerdict::kBlocked;
    StageReport installed;
    installed.result = 1;
    installed.target = DiagnosisTarget{"tcp", "box", 8080};
    installed.durationMs = 5;
    installed.proxy = HttpProxyUse{.source = "gnome",
                                   .mode = "manual",
                                   .proxy = "http://proxy:3128",
                                   .warning = "",
                                   .status = 407,
                                   .challenge = "Negotiate"};
    StageReport skipped;
    skipped.stage = DiagnosisStage::kHttp;
    skipped.skipped = true;
    skipped.target = DiagnosisTarget{"tcp", "server", 80};
    StageReport failed;
    failed.stage = DiagnosisStage::kRemoteAccess;
    failed.result = 11;
    failed.errorText = "0x02: x";
    failed.target = DiagnosisTarget{"udp", "a", 8654};
    failed.durationMs = 9;
    StageReport direct;  // a request that followed no proxy setting: not listed
    direct.stage = DiagnosisStage::kWebOrder;
    direct.result = 0;
    direct.proxy = HttpProxyUse{};
    run.stages = {installed, skipped, failed, direct};
    run.failedCheck = failed;
    RemoteAccessReport remote;
    remote.verdict = RemoteAccessVerdict::kBlocked;
    remote.outcome = 1;
    remote.code = 11;
    remote.detail = "0x02: x";
    remote.webOrder = WebOrderReport{false, "refused"};
    run.remoteAccessResult = remote;
    const std::string json = report.ToJson();
    for (const char* part : {
             R"("summary": {
    "basic": "installed",
    "remote_access": "blocked",
    "failed_check": {
      "stage": "remote_access",
      "row": 1,
      "protocol": "udp",
      "host": "a",
      "port": 8654
    }
  })",
             R"({
      "stage": "http",
      "row": 1,
      "skipped": true,
      "target": {
        "protocol": "tcp",
        "host": "server",
        "port": 80
      }
    })",
             R"("lines": [
    {
      "id": 143,
      "text": "heading"
    },
    {
      "id": null,
      "text": "two\nlines\n"
    }
  ])",
             R"("proxy": [
    {
      "request": "installed_service",
      "source": "gnome",
      "mode": "manual",
      "proxy": "http://proxy:3128",
      "status": 407,
      "asked_for": "Negotiate",
      "warning": null
    }
  ])",
             R"("outcome": "verdict")",
             R"("duration_ms": 9,
      "result": 11,
      "error_text": "0x02: x")",
             R"("remote_access": {
    "outcome": 1,
    "verdict": 11,
    "detail": "0x02: x"
  },
  "web_order": {
    "accepted": false,
    "error_text": "refused"
  })",
         }) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nin\n" << json;
    }
    // A part that did not run is null.
    report.run = RunReport{};
    report.run.remoteAccessMode = true;
    const std::string none = report.ToJson();
    EXPECT_NE(none.find(R"("basic": null,
    "remote_access": null,
    "failed_check": null)"),
              std::string::npos)
        << none;
    EXPECT_NE(none.find(R"("remote_access": null,
  "web_order": null)"),
              std::string::npos)
        << none;
}

// Every line a run can show has its row in the README's verdict table, the
// headings included, for staff who do not read Japanese.
TEST(ConsoleSummary, ReadmeExplainsEveryLineARunCanShow) {
    const std::string readme = ReadFileBytes(VEMO_SOURCE_DIR "/README.md");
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
    EXPECT_EQ(ReadFileBytes(listing), expected);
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
    EXPECT_EQ(ReadFileBytes(existing), "keep");

    struct stat st {};
    EXPECT_EQ(WriteBundleFile(fresh, "new", false), "");
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(WriteBundleFile(existing, "forced", true), "");
    EXPECT_EQ(ReadFileBytes(existing), "forced");
    ASSERT_EQ(stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    umask(oldMask);
}
