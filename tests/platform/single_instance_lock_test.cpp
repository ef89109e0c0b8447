// The single-instance guard across real processes: a live holder turns
// others away, a holder that ends (normally or killed) does not, foreign
// content does not, and of several simultaneous starts exactly one passes;
// each both for the lock file in the runtime directory and for the
// shared-memory block without one. What is not the user's own is refused
// with a reason, and an unusable runtime directory falls back to the block.
#include "platform/single_instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// A name of our own per test, so parallel tests and a running program never meet.
std::string UniqueName(const char* tag) {
    return std::string("vemochecker-test-") + tag + "-" + std::to_string(getpid());
}

// The claim's content, read through its path (/dev/shm/... for a block).
std::string BlockContent(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "<absent>";
    }
    char buf[256] = {};
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    close(fd);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Where the claims of a test are made: a runtime directory of the test's
// own, or none (the shared-memory block).
class Place : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            saved_ = old;
        }
        if (GetParam()) {
            setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    // What a lock of `name` claims.
    std::string PathOf(const std::string& name) const {
        return GetParam() ? runtime_.path() + "/" + name + ".lock"
                          : "/dev/shm/" + name + "-" + std::to_string(geteuid());
    }

    TempDir runtime_{"vemo-runtime"};
    std::optional<std::string> saved_;
};

// A child process that claims `name`, reports through a pipe and then waits
// until it is told to end (or killed).
struct Holder {
    pid_t pid = -1;
    int release = -1;  // write end: closing it ends the child normally

    explicit Holder(const std::string& name) {
        int ready[2];
        int rel[2];
        if (pipe(ready) != 0 || pipe(rel) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(rel[1]);
            char verdict = 'x';
            {
                SingleInstanceLock d(name);
                try {
                    verdict = d.Check() ? 'y' : 'n';
                } catch (const AnotherInstanceRunning&) {
                    verdict = 'e';
                }
                (void)!write(ready[1], &verdict, 1);
                char c;
                (void)!read(rel[0], &c, 1);  // until the parent closes it
            }
            _exit(0);
        }
        close(ready[1]);
        close(rel[0]);
        release = rel[1];
        char verdict = 0;
        EXPECT_EQ(read(ready[0], &verdict, 1), 1);
        EXPECT_EQ(verdict, 'y') << "the holder did not get the claim";
        close(ready[0]);
    }
    void EndNormally() {
        close(release);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    void Kill() {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(release);
        EXPECT_TRUE(WIFSIGNALED(status));
    }
};

}  // namespace

TEST_P(Place, SecondInstanceIsRefusedWhileTheFirstRuns) {
    const std::string name = UniqueName("second");
    Holder first(name);
    SingleInstanceLock second(name);
    try {
        second.Check();
        FAIL() << "the second instance passed";
    } catch (const AnotherInstanceRunning& e) {
        EXPECT_EQ(
            e.message().rfind("Multiple process execution detected (single_instance_lock.cpp:", 0),
            0u)
            << e.message();
        EXPECT_EQ(e.message().back(), '\n');
    }
    EXPECT_FALSE(second.HoldsClaim());
    // The refused start touched nothing: the holder's name is still there
    // and a third start is refused as well.
    EXPECT_EQ(second.ClaimPath(), PathOf(name));
    EXPECT_EQ(BlockContent(PathOf(name)), name + '\0');
    SingleInstanceLock third(name);
    EXPECT_THROW(third.Check(), AnotherInstanceRunning);
    first.EndNormally();
}

TEST_P(Place, NextStartSucceedsAfterTheHolderEnds) {
    struct Case {
        const char* how;
        bool killed;
    };
    for (const Case& c : {Case{"normal", false}, Case{"sigkill", true}}) {
        SCOPED_TRACE(c.how);
        const std::string name = UniqueName(c.how);
        Holder first(name);
        const std::string blockName = PathOf(name);
        if (c.killed) {
            first.Kill();
            // A killed holder leaves its name behind, but not its claim.
            EXPECT_EQ(BlockContent(blockName), name + '\0');
        } else {
            first.EndNormally();
            EXPECT_EQ(BlockContent(blockName), "<absent>") << "a normal end leaves nothing";
        }
        {
            SingleInstanceLock next(name);
            EXPECT_TRUE(next.Check());
            EXPECT_EQ(BlockContent(blockName), name + '\0');
        }
        EXPECT_EQ(BlockContent(blockName), "<absent>");
    }
}

TEST_P(Place, ClaimIsPrivateToTheUser) {
    SingleInstanceLock d(UniqueName("mode"));
    ASSERT_TRUE(d.Check());
    EXPECT_EQ(d.ClaimPath(), PathOf(UniqueName("mode")));
    EXPECT_EQ(d.BlockName(), "/" + UniqueName("mode") + "-" + std::to_string(geteuid()));
    struct stat st {};
    ASSERT_EQ(stat(d.ClaimPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST_P(Place, ForeignContentDoesNotStopTheStart) {
    const std::string name = UniqueName("foreign");
    const std::string path = PathOf(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const char other[] = "some other program's data, longer than the name";
    ASSERT_EQ(write(fd, other, sizeof other), static_cast<ssize_t>(sizeof other));
    close(fd);
    SingleInstanceLock d(name);
    EXPECT_TRUE(d.Check());
    EXPECT_EQ(BlockContent(path), name + '\0');
}

// What is not the user's own regular file is never used, and the reason is
// there for the user: a symbolic link (where it could lead anywhere) and,
// given away by root, another user's file.
TEST_P(Place, ClaimThatIsNotOursIsRefusedWithAReason) {
    const std::string name = UniqueName("notours");
    const std::string path = PathOf(name);
    ASSERT_EQ(symlink("/nonexistent/target", path.c_str()), 0);
    {
        SingleInstanceLock d(name);
        EXPECT_FALSE(d.Check());
        EXPECT_FALSE(d.HoldsClaim());
        EXPECT_EQ(d.failure().rfind(path + ": ", 0), 0u) << d.failure();
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the claim to another user";
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 4321, 4321), 0);
    close(fd);
    {
        SingleInstanceLock d(name);
        EXPECT_FALSE(d.Check());
        EXPECT_FALSE(d.HoldsClaim());
        EXPECT_EQ(d.failure(), path + " belongs to another user (uid 4321)");
    }
    unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(SingleInstanceLock, Place, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RuntimeDirectory" : "SharedMemory");
                         });

// A runtime directory that others could write to, or that is not a
// directory of the user's own, is not used: the claim falls back to the
// shared-memory block.
TEST(SingleInstanceLock, UnusableRuntimeDirectoryFallsBackToTheBlock) {
    TempDir dir("vemo-runtime");
    const std::string open = dir.File("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string link = dir.File("link");
    ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    for (const std::string& runtime : {open, link, dir.File("missing"), std::string("relative")}) {
        SCOPED_TRACE(runtime);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        SingleInstanceLock d(UniqueName("fallback"));
        EXPECT_EQ(d.ClaimPath(), "/dev/shm" + d.BlockName());
        EXPECT_TRUE(d.Check());
    }
    if (saved) {
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

// Several processes released at the same moment: exactly one passes; while
// it holds the claim no other does, including starts that race a holder
// ending normally (which removes the name).
TEST_P(Place, SimultaneousStartsLetExactlyOnePass) {
    struct Shared {
        std::atomic<int> holders;
        std::atomic<int> maxHolders;
        std::atomic<int> passed;
        std::atomic<int> checked;
    };
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    const std::string name = UniqueName("race");
    constexpr int kRounds = 20;
    constexpr int kStarts = 6;
    for (int round = 0; round < kRounds; ++round) {
        new (shared) Shared{{0}, {0}, {0}, {0}};
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kStarts; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(gate[1]);
                char c;
                (void)!read(gate[0], &c, 1);  // all start when the gate closes
                SingleInstanceLock d(name);
                bool ok = false;
                try {
                    ok = d.Check();
                } catch (const AnotherInstanceRunning&) {
                }
                shared->checked.fetch_add(1);
                if (ok) {
                    int now = shared->holders.fetch_add(1) + 1;
                    int seen = shared->maxHolders.load();
                    while (now > seen && !shared->maxHolders.compare_exchange_weak(seen, now)) {
                    }
                    shared->passed.fetch_add(1);
                    // Hold the claim until every start has made its check.
                    for (int i = 0; i < 2000 && shared->checked.load() < kStarts; ++i) {
                        usleep(1000);
                    }
                    shared->holders.fetch_sub(1);
                }
                _exit(ok ? 0 : 1);
            }
            children.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        EXPECT_EQ(shared->passed.load(), 1) << "round " << round;
        EXPECT_LE(shared->maxHolders.load(), 1) << "round " << round;
    }
    // The last holder ended like a killed one, without removing the name.
    unlink(PathOf(name).c_str());
    munmap(shared, sizeof(Shared));
}

// Starts that race a holder ending normally: at no moment do two hold it.
TEST_P(Place, StartsRacingANormalEndNeverOverlap) {
    struct Shared {
        std::atomic<int> holders;
        std::atomic<int> maxHolders;
    };
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    new (shared) Shared{{0}, {0}};
    const std::string name = UniqueName("overlap");
    // Each child keeps trying for a while; whoever gets the claim holds it
    // briefly and ends normally, removing the name under the others' feet.
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int got = 0;
            for (int attempt = 0; attempt < 400 && got < 5; ++attempt) {
                SingleInstanceLock d(name);
                bool ok = false;
                try {
                    ok = d.Check();
                } catch (const AnotherInstanceRunning&) {
                }
                if (ok) {
                    ++got;
                    int now = shared->holders.fetch_add(1) + 1;
                    int seen = shared->maxHolders.load();
                    while (now > seen && !shared->maxHolders.compare_exchange_weak(seen, now)) {
                    }
                    usleep(500);
                    shared->holders.fetch_sub(1);
                }
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(shared->maxHolders.load(), 1);
    munmap(shared, sizeof(Shared));
}
