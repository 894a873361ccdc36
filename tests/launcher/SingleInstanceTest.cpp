// One launcher at a time: the lock tells a second launcher that one runs, and
// the launchers to end are found by the name of their program file.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/SingleInstance.h"
#include "support/TempDir.h"

using namespace zanth;

extern char** environ;

TEST(SingleInstance, TheLockTellsWhetherALauncherRuns) {
    tavotest::TempDir dir;
    {
        InstanceLock first("2016.01.28.0000.0001", dir.path());
        ASSERT_TRUE(first.held());
        EXPECT_FALSE(first.existed());
        InstanceLock second("2016.01.28.0000.0001", dir.path());
        EXPECT_TRUE(second.existed());
        InstanceLock otherVersion("2016.01.28.0000.0002", dir.path());
        EXPECT_FALSE(otherVersion.existed());
    }
    InstanceLock again("2016.01.28.0000.0001", dir.path());
    EXPECT_FALSE(again.existed());
    EXPECT_EQ(launchersToEnd(false), MatchScope::First);
    EXPECT_EQ(launchersToEnd(true), MatchScope::Every);
}

TEST(SingleInstance, ALinkAtTheLockIsNotFollowed) {
    tavotest::TempDir dir;
    const std::string target = dir / "elsewhere";
    const std::string path = InstanceLock("v", dir.path()).path();
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
    InstanceLock lock("v", dir.path());
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(tavotest::pathExists(target));
}

namespace {

// A sleeping process whose program file is named `name`.
pid_t startNamed(const std::string& folder, const std::string& name) {
    const std::string program = folder + "/" + name;
    if (!tavotest::pathExists(program)) std::filesystem::copy_file("/bin/sleep", program);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return 0;
    return pid;
}

bool endedBySignal(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Waits until the process table shows `pid` among the programs named like `prefix`.
bool listedAs(pid_t pid, const std::string& prefix) {
    for (int i = 0; i < 500; ++i) {
        const std::vector<pid_t> named =
            processesNamedLike(listProcesses(), prefix, getpid(), getuid(), MatchScope::Every);
        if (std::find(named.begin(), named.end(), pid) != named.end()) return true;
        usleep(10 * 1000);
    }
    return false;
}

// Which of the two has ended (reaped), waiting up to five seconds; 0 when neither.
pid_t oneEnded(pid_t a, pid_t b) {
    for (int i = 0; i < 500; ++i) {
        for (const pid_t pid : {a, b}) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? pid : 0;
        }
        usleep(10 * 1000);
    }
    return 0;
}

}  // namespace

TEST(SingleInstance, EndsTheFirstOrEveryOtherLauncherByName) {
    tavotest::TempDir dir;
    // A name of this test's own, so no real launcher is touched.
    const std::string name = "ZANTH_LauncherTest" + std::to_string(getpid());
    const pid_t a = startNamed(dir.path(), name);
    const pid_t b = startNamed(dir.path(), name + ".copy");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_TRUE(listedAs(a, name) && listedAs(b, name));

    EXPECT_EQ(endOtherLaunchers(name, false), 1);
    const pid_t ended = oneEnded(a, b);
    ASSERT_NE(ended, 0);
    const pid_t survivor = ended == a ? b : a;
    const pid_t c = startNamed(dir.path(), name);
    ASSERT_GT(c, 0);
    ASSERT_TRUE(listedAs(c, name));
    EXPECT_EQ(endOtherLaunchers(name, true), 2);
    EXPECT_TRUE(endedBySignal(survivor));
    EXPECT_TRUE(endedBySignal(c));
}
