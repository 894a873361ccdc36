#include "core/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace zanth {

namespace {

std::string runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
}

}  // namespace

InstanceLock::InstanceLock(const std::string& version, const std::string& folder) {
    path_ = (folder.empty() ? runtimeFolder() : folder) + "/ZANTH_Launcher." + version + "." +
            std::to_string(getuid()) + ".lock";
    // The folder may be shared (/tmp): never follow a link planted there.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // Every launcher holds the lock shared; an exclusive try tells whether
    // another one holds it already.
    existed_ = flock(fd_, LOCK_EX | LOCK_NB) != 0;
    flock(fd_, LOCK_SH);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

MatchScope launchersToEnd(bool lockExisted) { return lockExisted ? MatchScope::Every : MatchScope::First; }

int endOtherLaunchers(const std::string& programName, bool lockExisted) {
    return terminateProcesses(
        processesNamedLike(listProcesses(), programName, getpid(), getuid(), launchersToEnd(lockExisted)));
}

}  // namespace zanth
