#include "platform/vmmultiexecdetector.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/app_state.h"

namespace {

// One attempt at opening the block and taking its lock. Returns the locked
// descriptor, -1 when the system refuses, -2 when another live process holds
// the lock, -3 when the name was removed or replaced while we waited for
// it (try again).
int OpenAndLock(const std::string& name) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    // A block of this name that is not ours is never trusted with our claim.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? -2 : -1;
    }
    // An instance that ends normally removes the name while it holds the
    // lock. If that happened between our open and our lock, we locked a
    // block nobody else will ever find: start over with the current one.
    int again = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    struct stat now {};
    bool same =
        again >= 0 && fstat(again, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    if (again >= 0) {
        close(again);
    }
    if (!same) {
        close(fd);
        return -3;
    }
    return fd;
}

}  // namespace

CVmMultipleExecutionDetector::CVmMultipleExecutionDetector() = default;

CVmMultipleExecutionDetector::CVmMultipleExecutionDetector(std::string appName)
    : appName_(std::move(appName)) {}

CVmMultipleExecutionDetector::~CVmMultipleExecutionDetector() {
    if (mappingHandle < 0) {
        return;
    }
    // A normal end leaves nothing behind: the name goes while we still hold
    // the lock, so no later start can lock the old block by mistake.
    shm_unlink(BlockName().c_str());
    close(mappingHandle);
}

std::string CVmMultipleExecutionDetector::BlockName() const {
    const std::string& name = appName_.empty() ? AppState().appName : appName_;
    return "/" + name + "-" + std::to_string(geteuid());
}

bool CVmMultipleExecutionDetector::Check() {
    if (mappingHandle >= 0) {
        return true;
    }
    const std::string& name = appName_.empty() ? AppState().appName : appName_;
    const std::string blockName = BlockName();
    int fd = -3;
    for (int attempt = 0; attempt < 100 && fd == -3; ++attempt) {
        fd = OpenAndLock(blockName);
    }
    if (fd == -2) {
        throw CVmMultipleExecutionException(std::string("Multiple process execution detected (") +
                                            __FILE_NAME__ + ":" + std::to_string(__LINE__) + ")\n");
    }
    if (fd < 0) {
        return false;
    }
    const size_t size = name.size() + 1;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return false;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return false;
    }
    // We hold the lock, so whatever the block says is history: our own name
    // is what a killed instance left, anything else is another program's.
    // Either way the claim is ours now.
    std::memcpy(view, name.c_str(), size);
    munmap(view, size);
    mappingHandle = fd;
    return true;
}
