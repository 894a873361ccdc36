// One launcher at a time: a lock named by the launcher version stands for the
// named event, and the launchers already running are ended by the name of
// their program file.
#pragma once

#include <string>

#include "core/ProcessTable.h"

namespace zanth {

class InstanceLock {
public:
    // Takes this user's lock for `version` in `folder` (the runtime folder
    // when empty). existed() tells whether another launcher held it.
    explicit InstanceLock(const std::string& version, const std::string& folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return fd_ >= 0; }
    bool existed() const { return existed_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool existed_ = false;
};

// Every other launcher when the lock existed, otherwise the first one found.
MatchScope launchersToEnd(bool lockExisted);

// Ends this user's other processes whose program name begins with
// `programName` (the scope above); returns how many were ended.
int endOtherLaunchers(const std::string& programName, bool lockExisted);

}  // namespace zanth
