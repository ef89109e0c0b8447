// The single-instance guard: one running instance per user, claimed through
// a small named block of POSIX shared memory that carries the application
// name. The claim is an exclusive lock on the block, so it ends with the
// process that holds it, however that process ends.
#pragma once

#include <string>

#include "platform/exceptions.h"

// Another instance holds the claim. The message points at the raise; start-up
// shows string 142 instead.
class CVmMultipleExecutionException : public CException {
public:
    explicit CVmMultipleExecutionException(std::string message) : CException(std::move(message)) {}
    const std::string& message() const { return message_; }
};

class CVmMultipleExecutionDetector {
public:
    // Claims the application's name (AppState().appName).
    CVmMultipleExecutionDetector();
    // Claims another name: for tools and tests that must not meet a running
    // program.
    explicit CVmMultipleExecutionDetector(std::string appName);
    virtual ~CVmMultipleExecutionDetector();
    CVmMultipleExecutionDetector(const CVmMultipleExecutionDetector&) = delete;
    CVmMultipleExecutionDetector& operator=(const CVmMultipleExecutionDetector&) = delete;

    // True: this process now holds the claim. False: the system refused the
    // block (nothing is held). Throws CVmMultipleExecutionException when
    // another live instance holds the claim.
    bool Check();

    bool HoldsClaim() const { return mappingHandle >= 0; }
    // "/<appname>-<uid>": per user, so users on one machine never meet.
    std::string BlockName() const;

private:
    std::string appName_;  // empty: the application's name, looked up in Check
    int mappingHandle = -1;
};
