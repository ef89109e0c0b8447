/*
 * Redirects the process log into a private temporary file and turns its bytes into text that tests
 * can compare. Each read opens the file anew, so a later call sees what has been added since.
 * IsTimestampAt judges by shape alone, and both StripTimestamps and MarkTimestamps rely on it.
 */
#include "support/temp_log.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "log/log_file.h"

TempLog::TempLog() : dir_("vemotest"), path_(dir_.File("vemochecker.log")) {
    ProcessLog().SetPath(path_.c_str());
}

std::string TempLog::bytes() const {
    return ReadFileBytes(path_);
}

std::vector<std::string> TempLog::entries() const {
    return StripTimestamps(bytes());
}

bool IsTimestampAt(const std::string& text, size_t pos) {
    static constexpr char kShape[] = "9999/99/99 99:99:99";
    constexpr size_t kLen = sizeof kShape - 1;
    if (pos + kLen > text.size()) {
        return false;
    }
    // A 9 in the shape stands for any digit, other characters must match exactly; 0000/99/00
    // 99:99:99 passes as well.
    for (size_t i = 0; i < kLen; ++i) {
        char c = text[pos + i];
        bool ok = kShape[i] == '9' ? (c >= '0' && c <= '9') : c == kShape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string MarkTimestamps(const std::string& text, const std::string& mark) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (IsTimestampAt(text, i)) {
            out += mark;
            i += 19;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

std::vector<std::string> StripTimestamps(const std::string& fileBytes) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < fileBytes.size()) {
        // A last line without CR LF still counts, but a closing CR LF adds no empty entry:
        // "a\r\nb\r\n" gives two.
        size_t end = fileBytes.find("\r\n", start);
        std::string line =
            fileBytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out.push_back(IsTimestampAt(line, 0) ? line.substr(19) : line);
        if (end == std::string::npos) {
            break;
        }
        start = end + 2;
    }
    return out;
}
