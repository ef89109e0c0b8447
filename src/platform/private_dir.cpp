#include "platform/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What lstat says against what we need; empty when it is ours.
std::string Judge(const std::string& path, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
        return path + " is a symbolic link";
    }
    if (!S_ISDIR(st.st_mode)) {
        return path + " is not a directory";
    }
    if (st.st_uid != geteuid()) {
        return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    return std::string();
}

}  // namespace

std::string CheckPrivateDirectory(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return path + ": " + std::strerror(errno);
    }
    std::string wrong = Judge(path, st);
    if (wrong.empty() && (st.st_mode & 077) != 0) {
        wrong = path + " is open to other users";
    }
    return wrong;
}

std::string MakePrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return path + ": " + std::strerror(errno);
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return path + ": " + std::strerror(errno);
    }
    std::string wrong = Judge(path, st);
    if (!wrong.empty()) {
        return wrong;
    }
    // Ours, so nobody else can swap it for a link meanwhile (a sticky /tmp
    // lets only the owner rename it).
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        return path + ": " + std::strerror(errno);
    }
    return std::string();
}
