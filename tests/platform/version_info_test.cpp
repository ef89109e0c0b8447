// The product version read back from a program file: the record this test
// program carries, and copies of it whose record is missing, too large or
// lacks an entry, each made with objcopy.
#include "platform/version_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

// Checks reading the version record using the running test binary itself as the sample, found
// through /proc/self/exe. The first test reads its intact record, both through ReadProductVersion
// and step by step: size, record, then single entries. The second gives ReadProductVersion altered
// copies and paths that are no program, and expects an empty string from each.
std::string SelfPath() {
    char buf[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

class VersionInfo : public ::testing::Test {
protected:
    // A copy of this program changed by objcopy with `args`.
    std::string Copy(const std::string& name, const std::string& args) {
        std::string out = dir_ + "/" + name;
        std::string cmd = std::string(VEMO_OBJCOPY) + " " + args + " '" + SelfPath() + "' '" + out +
                          "' 2>/dev/null";
        // Not an ASSERT, because those return without a value and cannot be used in a function
        // that returns a string.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before objcopy reads them.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Must stay above dir_, which is initialised from it.
    TempDir tempDir_{"vemo-version"};
    std::string dir_ = tempDir_.path();
};

}  // namespace

TEST_F(VersionInfo, ProgramCarriesTheProjectVersion) {
    EXPECT_EQ(ReadProductVersion(SelfPath()), VEMO_PROJECT_VERSION);
    std::string record;
    size_t size = GetFileVersionInfoSize(SelfPath());
    ASSERT_GT(size, 0u);
    ASSERT_TRUE(GetFileVersionInfo(SelfPath(), size, record));
    EXPECT_EQ(VerQueryValue(record, "\\VarFileInfo\\Translation"), "0411fde9");
    EXPECT_EQ(VerQueryValue(record, "\\StringFileInfo\\0411fde9\\FileVersion"),
              std::string(VEMO_PROJECT_VERSION) + ".0");
    // "Product" is only the start of "ProductVersion", so names must match in full; a missing
    // entry is nullopt, not an empty string.
    EXPECT_EQ(VerQueryValue(record, "\\StringFileInfo\\0411fde9\\Product"), std::nullopt);
}

TEST_F(VersionInfo, AnyFailureLeavesTheVersionEmpty) {
    std::string big(70000, 'x');
    std::string noTranslation =
        std::string("\\StringFileInfo\\0411fde9\\ProductVersion=9.9") + '\0';
    // The translation points to 04090000 while the version is filed under 0411fde9, so the lookup
    // finds nothing. The '\0' that ends an entry is added as a char, since a string literal would
    // be cut there.
    std::string otherLanguage = std::string("\\VarFileInfo\\Translation=04090000") + '\0' +
                                "\\StringFileInfo\\0411fde9\\ProductVersion=9.9" + '\0';
    struct Case {
        const char* what;
        std::string path;
    };
    // The stripped copy must stay first: the check after the loop uses cases[0].
    const Case cases[] = {
        {"no record", Copy("stripped", std::string("--remove-section ") + kVersionSection)},
        {"record of 64 KiB or more",
         Copy("big", std::string("--update-section ") + kVersionSection + "=" + Write("big", big))},
        {"no translation", Copy("notr", std::string("--update-section ") + kVersionSection + "=" +
                                            Write("notr", noTranslation))},
        {"no version in the translation's language",
         Copy("lang", std::string("--update-section ") + kVersionSection + "=" +
                          Write("lang", otherLanguage))},
        {"not a program file", Write("text", "just text\n")},
        {"no such file", dir_ + "/absent"},
        {"a directory", dir_},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadProductVersion(c.path), "") << c.what;
    }
    // The stripped copy still is a program file: only the record went.
    EXPECT_EQ(GetFileVersionInfoSize(cases[0].path), 0u);
}
