// The terms text as the consent dialog shows it: CR LF line ends, at most
// 80 columns of a fixed-pitch font, the seven sections of our agreement in
// order, then the licences of the libraries the program ships with.
#include "resources/terms_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Display columns of a UTF-8 line: East Asian wide and full-width forms take
// two. Returns -1 for bytes that are not UTF-8.
int Columns(const std::string& line) {
    int cols = 0;
    for (size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > line.size()) {
            return -1;
        }
        char32_t cp = len == 1 ? c : c & (0x7f >> len);
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(line[i + k]);
            if ((cc & 0xc0) != 0x80) {
                return -1;
            }
            cp = (cp << 6) | (cc & 0x3f);
        }
        bool wide = (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0xa4cf) ||
                    (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xf900 && cp <= 0xfaff) ||
                    (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
                    (cp >= 0xffe0 && cp <= 0xffe6);
        cols += wide ? 2 : 1;
        i += len;
    }
    return cols;
}

std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string text(kTermsText);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end with CR LF";
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

}  // namespace

TEST(TermsText, LinesEndInCrLfAndFitEightyColumns) {
    std::vector<std::string> lines = Lines();
    ASSERT_GT(lines.size(), 100u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        EXPECT_EQ(l.find_first_of("\r\n\t"), std::string::npos) << "line " << i + 1;
        int cols = Columns(l);
        EXPECT_GE(cols, 0) << "line " << i + 1 << " is not UTF-8";
        EXPECT_LE(cols, 80) << "line " << i + 1 << ": " << l;
    }
    EXPECT_EQ(std::string(kTermsText).find('\0'), std::string::npos);
}

TEST(TermsText, AgreementSectionsThenTheShippedLicences) {
    const std::string text(kTermsText);
    // In this order: the rights notice, the seven sections, the notice of
    // other software, then one licence per library.
    const char* const marks[] = {
        "Copyright (C) vemo/tavi. All rights reserved.",
        "第1条（使用権）",
        "第2条（権利の帰属）",
        "第3条（お客様の義務）",
        "第4条（無保証）",
        "第5条（使用権の終了）",
        "第6条（終了時の措置）",
        "第7条（一般条項）",
        "第三者のソフトウェアについて",
        "OpenSSL 3\r\n",
        "Apache License\r\n                           Version 2.0, January 2004",
        "END OF TERMS AND CONDITIONS",
        "Qt 6\r\n",
        "GNU LESSER GENERAL PUBLIC LICENSE\r\n                       Version 3, 29 June 2007",
        "libcurl\r\n",
        "COPYRIGHT AND PERMISSION NOTICE",
        "libproxy\r\n",
        "Version 2.1, February 1999",
        "END OF TERMS AND CONDITIONS",
    };
    size_t pos = 0;
    for (const char* mark : marks) {
        size_t at = text.find(mark, pos);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << mark;
        pos = at + 1;
    }
    // The older OpenSSL's own licences are not what this program ships with.
    EXPECT_EQ(text.find("SSLeay"), std::string::npos);
    EXPECT_EQ(text.find("OpenSSL License"), std::string::npos);
}
