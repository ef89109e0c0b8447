// Points the application's log file at a fresh file in a private temporary
// directory and gives the file's bytes back.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

class TempLog {
public:
    TempLog();
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_.path(); }
    std::string bytes() const;
    // The file's lines (split at CR LF) with the "yyyy/mm/dd hh:mm:ss"
    // timestamps removed, so tests compare labels and texts only.
    std::vector<std::string> entries() const;

private:
    TempDir dir_;
    std::string path_;
};

// Strips a leading timestamp of the log's format from each line.
std::vector<std::string> StripTimestamps(const std::string& fileBytes);

// True when `text` at `pos` starts with a "dddd/dd/dd dd:dd:dd" timestamp.
bool IsTimestampAt(const std::string& text, size_t pos);

// Replaces every timestamp of the log's format in `text` by `mark`.
std::string MarkTimestamps(const std::string& text, const std::string& mark = "<ts>");
