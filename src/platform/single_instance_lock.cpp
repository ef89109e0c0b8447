#include "platform/single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/private_dir.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

namespace {

constexpr int kRefused = -1;   // the system said no: see the reason
constexpr int kHeld = -2;      // another live process holds the lock
constexpr int kReplaced = -3;  // the name went while we waited: try again

// Opens the claim's name with `flags` (and mode 0600 when it is created).
using Opener = std::function<int(int flags)>;

// One attempt at opening the claim and taking its lock. Returns the locked
// descriptor or one of the codes above; `reason` says why on kRefused.
int OpenAndLock(const Opener& open, const std::string& shown, std::string& reason) {
    int fd = open(O_RDWR | O_CREAT);
    if (fd < 0) {
        const int err = errno;
        // Closed to us: whose it is tells the user more than the error.
        struct stat st {};
        reason = lstat(shown.c_str(), &st) == 0 && st.st_uid != geteuid()
                     ? shown + " belongs to another user (uid " + std::to_string(st.st_uid) + ")"
                     : shown + ": " + std::strerror(err);
        return kRefused;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        reason = shown + ": " + std::strerror(errno);
        close(fd);
        return kRefused;
    }
    // A claim of this name that is not ours is never trusted with ours.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        reason = shown + (S_ISREG(st.st_mode)
                              ? " belongs to another user (uid " + std::to_string(st.st_uid) + ")"
                              : " is not a regular file");
        close(fd);
        return kRefused;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) {
            return kHeld;
        }
        reason = shown + ": " + std::strerror(err);
        return kRefused;
    }
    // An instance that ends normally removes the name while it holds the
    // lock. If that happened between our open and our lock, we locked a
    // file nobody else will ever find: start over with the current one.
    int again = open(O_RDONLY);
    struct stat now {};
    bool same =
        again >= 0 && fstat(again, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    if (again >= 0) {
        close(again);
    }
    if (!same) {
        close(fd);
        return kReplaced;
    }
    return fd;
}

// The user's runtime directory when it is usable for the claim, else empty.
std::string RuntimeDirectory() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr || dir[0] != '/' || !CheckPrivateDirectory(dir).empty()) {
        return std::string();
    }
    return dir;
}

}  // namespace

SingleInstanceLock::SingleInstanceLock() = default;

SingleInstanceLock::SingleInstanceLock(std::string appName)
    : appName_(std::move(appName)) {}

SingleInstanceLock::~SingleInstanceLock() {
    Release();
}

void SingleInstanceLock::Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (mappingHandle < 0) {
        return;
    }
    // A normal end leaves nothing behind: the name goes while we still hold
    // the lock, so no later start can lock the old file by mistake.
    if (claimedFile_) {
        unlink(claimed_.c_str());
    } else {
        shm_unlink(claimed_.c_str());
    }
    close(mappingHandle);
    mappingHandle = -1;
}

bool SingleInstanceLock::HoldsClaim() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return mappingHandle >= 0;
}

std::string SingleInstanceLock::Name() const {
    if (!appName_.empty()) {
        return appName_;
    }
    const char* own = FindResourceText(IDS_APP_NAME);
    return own ? own : "";
}

std::string SingleInstanceLock::BlockName() const {
    return "/" + Name() + "-" + std::to_string(geteuid());
}

std::string SingleInstanceLock::ClaimPath() const {
    const std::string dir = RuntimeDirectory();
    return dir.empty() ? "/dev/shm" + BlockName() : dir + "/" + Name() + ".lock";
}

bool SingleInstanceLock::Check() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (mappingHandle >= 0) {
        return true;
    }
    failure_.clear();
    const std::string& name = Name();
    const std::string dir = RuntimeDirectory();
    const bool file = !dir.empty();
    const std::string target = file ? dir + "/" + name + ".lock" : BlockName();
    const std::string shown = file ? target : "/dev/shm" + target;
    const Opener open = [&](int flags) {
        return file ? ::open(target.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600)
                    : shm_open(target.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    };
    std::string reason;
    int fd = kReplaced;
    for (int attempt = 0; attempt < 100 && fd == kReplaced; ++attempt) {
        fd = OpenAndLock(open, shown, reason);
    }
    if (fd == kHeld) {
        throw AnotherInstanceRunning(std::string("Multiple process execution detected (") +
                                            __FILE_NAME__ + ":" + std::to_string(__LINE__) + ")\n");
    }
    if (fd < 0) {
        failure_ = fd == kReplaced ? shown + " keeps being replaced" : reason;
        return false;
    }
    const size_t size = name.size() + 1;
    void* view = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (view == MAP_FAILED) {
        failure_ = shown + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // We hold the lock, so whatever the file says is history: our own name
    // is what a killed instance left, anything else is another program's.
    // Either way the claim is ours now.
    std::memcpy(view, name.c_str(), size);
    munmap(view, size);
    mappingHandle = fd;
    claimed_ = target;
    claimedFile_ = file;
    return true;
}
