// The program's one log file.
#pragma once

#include <mutex>
#include <string>

// Log kinds. Any other value is silently dropped by LogFile::Write.
constexpr int LOG_RAW = -1;     // the text alone, no timestamp, no label
constexpr int LOG_MESSAGE = 0;  // "[message]": a line the user was shown
constexpr int LOG_ERROR = 1;    // "[error]"
constexpr int LOG_WARNING = 2;  // "[warning]"
constexpr int LOG_INFO = 3;     // "[info]"

class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Null selects the program's own path with its extension replaced by ".log".
    void SetPath(const char* path);
    std::string GetPath() const;

    // Appends one time-stamped, labelled entry. Every LF of the entry is
    // stored as CR LF; a CR LF in the text counts as one LF. Throws
    // FileError (AppError::kLogFile) when the file cannot
    // be opened or written; the next call tries afresh. Any thread.
    void Write(int kind, const std::string& text);
    void WriteLine(int kind, const std::string& text) { Write(kind, text + "\n"); }
    // The process is ending: this entry is the file's last one. Every later
    // Write, from any thread, is dropped until SetPath starts a file again.
    // Throws as Write does.
    void WriteLast(int kind, const std::string& text);

private:
    void WriteLocked(int kind, const std::string& text);
    void AppendToFile(const std::string& entry);

    // Held for a whole entry, so entries never interleave; nothing else
    // runs under it.
    mutable std::mutex lock_;
    std::string path_;
    bool sealed_ = false;  // WriteLast was called
};

// The process's one log file: every layer above this one writes here.
LogFile& ProcessLog();

// Formats "%s (%s:%d)\n" when sourceFile is given, else "%s\n" or "%s", and
// writes it to the application's log file. The text is never a format.
void LogMessage(int kind, const std::string& text, bool appendNewline = true,
                const char* sourceFile = nullptr, int line = 0);
