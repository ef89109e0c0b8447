// The log file's format. OBSERVABLE: support reads the labels, timestamps
// and line ends byte for byte; keep them as they are.
#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "platform/error.h"
#include "platform/program_file.h"

namespace {

const char* KindLabel(int kind) {
    switch (kind) {
        case LOG_MESSAGE:
            return "[message]";
        case LOG_ERROR:
            return "[error]";
        case LOG_WARNING:
            return "[warning]";
        case LOG_INFO:
            return "[info]";
        default:
            return nullptr;
    }
}

// CR LF -> LF. CRs right before an LF all go (a peer's "\r\r\n" must not
// end up as CR CR LF in the file); a CR elsewhere stays.
std::string ReduceCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            while (!out.empty() && out.back() == '\r') {
                out.pop_back();
            }
        }
        out.push_back(c);
    }
    return out;
}

// LF -> CR LF (the input holds no CR LF pairs any more).
std::string WidenLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 1);
    for (char c : text) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

std::string Timestamp() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

[[noreturn]] void RaiseFileError(int osError, const std::string& path) {
    throw FileError(osError, path);
}

std::string OwnLogPath() {
    std::string path = ProgramFile();
    if (path.empty()) {
        path = "vemochecker";
    }
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        path.erase(dot);
    }
    return path + ".log";
}

}  // namespace

void LogFile::SetPath(const char* path) {
    std::lock_guard<std::mutex> guard(lock_);
    path_ = path ? path : OwnLogPath();
    sealed_ = false;
}

std::string LogFile::GetPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    return path_;
}

void LogFile::Write(int kind, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!sealed_) {
        WriteLocked(kind, text);
    }
}

void LogFile::WriteLast(int kind, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!sealed_) {
        sealed_ = true;  // also when this entry cannot be written
        WriteLocked(kind, text);
    }
}

void LogFile::WriteLocked(int kind, const std::string& text) {
    const char* label = KindLabel(kind);
    if (label == nullptr && kind != LOG_RAW) {
        return;  // unknown kinds are dropped, not an error
    }
    std::string reduced = ReduceCrLf(text);
    std::string entry = kind == LOG_RAW ? reduced : Timestamp() + label + reduced;
    AppendToFile(WidenLf(entry));
}

// Opens, appends, closes: each entry is on disk when Write returns. The
// file is never followed through a symbolic link and must be a regular file
// of our own; anything else counts as a file that cannot be opened.
void LogFile::AppendToFile(const std::string& bytes) {
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0600);
    if (fd < 0) {
        int err = errno;
        RaiseFileError(err, path_);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        RaiseFileError(EACCES, path_);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            close(fd);
            RaiseFileError(err, path_);
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && errno != EINTR) {
        RaiseFileError(errno, path_);
    }
}

LogFile& ProcessLog() {
    static LogFile log;
    return log;
}

void LogMessage(int kind, const std::string& text, bool appendNewline, const char* sourceFile,
                int line) {
    std::string entry;
    if (sourceFile != nullptr) {
        entry = text + " (" + sourceFile + ":" + std::to_string(line) + ")\n";
    } else if (appendNewline) {
        entry = text + "\n";
    } else {
        entry = text;
    }
    ProcessLog().Write(kind, entry);
}
