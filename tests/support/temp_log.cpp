#include "support/temp_log.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/app_state.h"

TempLog::TempLog(HWND view) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vemotest.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = tmpl;
    path_ = dir_ + "/vemochecker.log";
    AppState().logFile.SetPath(path_.c_str());
    AppState().logFile.SetViewWindow(view);
}

TempLog::~TempLog() {
    AppState().logFile.SetViewWindow(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string TempLog::bytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> TempLog::entries() const { return StripTimestamps(bytes()); }

std::vector<std::string> StripTimestamps(const std::string& fileBytes) {
    static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
    std::vector<std::string> out;
    size_t start = 0;
    while (start < fileBytes.size()) {
        size_t end = fileBytes.find("\r\n", start);
        std::string line = fileBytes.substr(start, end == std::string::npos ? std::string::npos
                                                                            : end - start);
        out.push_back(std::regex_replace(line, stamp, ""));
        if (end == std::string::npos) {
            break;
        }
        start = end + 2;
    }
    return out;
}
