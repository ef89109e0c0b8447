/*
 * Passes a system error down successive failures.
 */
#include "remote_access/failure_trail.h"

const Failure& FailureTrail::Add(Failure failure) {
    if (failure.systemError == 0 && last_) {
        failure.systemError = last_->systemError;
    }
    // Overwrites the failure read above, so comes after.
    last_ = std::move(failure);
    return *last_;
}
