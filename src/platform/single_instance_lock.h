// The single-instance guard: one running instance per user. The claim is an
// exclusive lock on a small file that carries the application name: a lock
// file in the user's runtime directory ($XDG_RUNTIME_DIR, which only the
// user can write) when there is one, else a named block of POSIX shared
// memory. The lock ends with the process that holds it, however that
// process ends.
#pragma once

#include <mutex>
#include <string>

#include "platform/error.h"

// Another instance holds the claim. The message points at the raise; start-up
// shows its "already running" text (IDS_ALREADY_RUNNING) instead.
class AnotherInstanceRunning : public Error {
public:
    explicit AnotherInstanceRunning(std::string message)
        : Error(InternalErrorCause{}, std::move(message)) {}
    std::string message() const { return what(); }
};

class SingleInstanceLock {
public:
    // Claims the application's name (IDS_APP_NAME, "vemochecker").
    SingleInstanceLock();
    // Claims another name: for tools and tests that must not meet a running
    // program.
    explicit SingleInstanceLock(std::string appName);
    virtual ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True: this process now holds the claim. False: the claim could not be
    // made for another reason than a running instance (failure() says
    // which); nothing is held. Throws AnotherInstanceRunning when
    // another live instance holds the claim.
    bool Check();
    // Gives the claim up at once; the destructor does it otherwise. Any
    // thread.
    void Release();

    bool HoldsClaim() const;
    // Why the last Check returned false, for the user.
    const std::string& failure() const { return failure_; }

    // Where the claim is made: "<XDG_RUNTIME_DIR>/<appname>.lock" when the
    // runtime directory is set and private to the user, else the shared
    // memory block BlockName() (shown as /dev/shm/...).
    std::string ClaimPath() const;
    // "/<appname>-<uid>": the shared-memory name, per user.
    std::string BlockName() const;

private:
    std::string Name() const;

    std::string appName_;  // empty: the application's name, looked up in Check
    std::string failure_;
    mutable std::mutex mutex_;  // Release may come from a signal's thread
    int mappingHandle = -1;
    std::string claimed_;  // what Release removes: a file path or a block name
    bool claimedFile_ = false;
};
