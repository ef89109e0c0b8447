// The single-instance guard across real processes: a live holder turns
// others away, a holder that ends (normally or killed) does not, foreign
// content does not, and of several simultaneous starts exactly one passes.
#include "platform/vmmultiexecdetector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A name of our own per test, so parallel tests and a running program never meet.
std::string UniqueName(const char* tag) {
    return std::string("vemochecker-test-") + tag + "-" + std::to_string(getpid());
}

std::string BlockContent(const std::string& blockName) {
    int fd = shm_open(blockName.c_str(), O_RDONLY, 0);
    if (fd < 0) {
        return "<absent>";
    }
    char buf[256] = {};
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    close(fd);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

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
                CVmMultipleExecutionDetector d(name);
                try {
                    verdict = d.Check() ? 'y' : 'n';
                } catch (const CVmMultipleExecutionException&) {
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

TEST(MultipleExecutionDetector, SecondInstanceIsRefusedWhileTheFirstRuns) {
    const std::string name = UniqueName("second");
    Holder first(name);
    CVmMultipleExecutionDetector second(name);
    try {
        second.Check();
        FAIL() << "the second instance passed";
    } catch (const CVmMultipleExecutionException& e) {
        EXPECT_EQ(
            e.message().rfind("Multiple process execution detected (vmmultiexecdetector.cpp:", 0),
            0u)
            << e.message();
        EXPECT_EQ(e.message().back(), '\n');
        char buf[16];
        ASSERT_TRUE(e.GetErrorMessage(buf, sizeof buf));
        EXPECT_EQ(std::string(buf), e.message().substr(0, sizeof buf - 1));
    }
    EXPECT_FALSE(second.HoldsClaim());
    // The refused start touched nothing: the holder's name is still there
    // and a third start is refused as well.
    EXPECT_EQ(BlockContent(second.BlockName()), name + '\0');
    CVmMultipleExecutionDetector third(name);
    EXPECT_THROW(third.Check(), CVmMultipleExecutionException);
    first.EndNormally();
}

TEST(MultipleExecutionDetector, NextStartSucceedsAfterTheHolderEnds) {
    struct Case {
        const char* how;
        bool killed;
    };
    for (const Case& c : {Case{"normal", false}, Case{"sigkill", true}}) {
        SCOPED_TRACE(c.how);
        const std::string name = UniqueName(c.how);
        Holder first(name);
        const std::string blockName = "/" + name + "-" + std::to_string(geteuid());
        if (c.killed) {
            first.Kill();
            // A killed holder leaves its name behind, but not its claim.
            EXPECT_EQ(BlockContent(blockName), name + '\0');
        } else {
            first.EndNormally();
            EXPECT_EQ(BlockContent(blockName), "<absent>") << "a normal end leaves nothing";
        }
        {
            CVmMultipleExecutionDetector next(name);
            EXPECT_TRUE(next.Check());
            EXPECT_EQ(BlockContent(blockName), name + '\0');
        }
        EXPECT_EQ(BlockContent(blockName), "<absent>");
    }
}

TEST(MultipleExecutionDetector, BlockIsPrivateToTheUser) {
    CVmMultipleExecutionDetector d(UniqueName("mode"));
    ASSERT_TRUE(d.Check());
    EXPECT_EQ(d.BlockName(), "/" + UniqueName("mode") + "-" + std::to_string(geteuid()));
    int fd = shm_open(d.BlockName().c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST(MultipleExecutionDetector, ForeignContentDoesNotStopTheStart) {
    const std::string name = UniqueName("foreign");
    const std::string blockName = "/" + name + "-" + std::to_string(geteuid());
    int fd = shm_open(blockName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const char other[] = "some other program's data, longer than the name";
    ASSERT_EQ(write(fd, other, sizeof other), static_cast<ssize_t>(sizeof other));
    close(fd);
    CVmMultipleExecutionDetector d(name);
    EXPECT_TRUE(d.Check());
    EXPECT_EQ(BlockContent(blockName), name + '\0');
}

TEST(MultipleExecutionDetector, BlockOfAnotherUserIsRefusedWithoutClaim) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the block to another user";
    }
    const std::string name = UniqueName("owner");
    const std::string blockName = "/" + name + "-" + std::to_string(geteuid());
    int fd = shm_open(blockName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 4321, 4321), 0);
    close(fd);
    CVmMultipleExecutionDetector d(name);
    EXPECT_FALSE(d.Check());
    EXPECT_FALSE(d.HoldsClaim());
    shm_unlink(blockName.c_str());
}

// Several processes released at the same moment: exactly one passes; while
// it holds the claim no other does, including starts that race a holder
// ending normally (which removes the name).
TEST(MultipleExecutionDetector, SimultaneousStartsLetExactlyOnePass) {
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
                CVmMultipleExecutionDetector d(name);
                bool ok = false;
                try {
                    ok = d.Check();
                } catch (const CVmMultipleExecutionException&) {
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
    shm_unlink(("/" + name + "-" + std::to_string(geteuid())).c_str());
    munmap(shared, sizeof(Shared));
}

// Starts that race a holder ending normally: at no moment do two hold it.
TEST(MultipleExecutionDetector, StartsRacingANormalEndNeverOverlap) {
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
                CVmMultipleExecutionDetector d(name);
                bool ok = false;
                try {
                    ok = d.Check();
                } catch (const CVmMultipleExecutionException&) {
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
