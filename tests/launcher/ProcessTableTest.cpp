// Finding other launchers and tools by the name of their program file.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include "core/ProcessTable.h"

using namespace zanth;

// Each entry is a pid, an owner uid and a program name. For pid 10 and uid 1000, only 11 and 15
// match: 10 is ourselves, 12 has another owner, 13 is too short, 14 differs in case, and 16 has an
// empty name.
TEST(ProcessTable, PrefixMatchSkipsSelfOtherUsersAndShorterNames) {
    const std::vector<ProcessEntry> processes = {
        {10, 1000, "ZANTH_Launcher"},                      // ourselves
        {11, 1000, "ZANTH_Launcher.old"},                  // begins with our name
        {12, 1001, "ZANTH_Launcher"},                      // another user's
        {13, 1000, "ZANTH_Launch"},                        // shorter than the prefix
        {14, 1000, "zanth_launcher"},                      // other case
        {15, 1000, "ZANTH_Launcher"},     {16, 1000, ""},  // unreadable
    };
    EXPECT_EQ(processesNamedLike(processes, "ZANTH_Launcher", 10, 1000, MatchScope::Every),
              (std::vector<pid_t>{11, 15}));
    // MatchScope::First stops at the first match in table order, which is pid 11.
    EXPECT_EQ(processesNamedLike(processes, "ZANTH_Launcher", 10, 1000, MatchScope::First),
              (std::vector<pid_t>{11}));
    // An empty prefix matches nothing, even though every name begins with it.
    EXPECT_TRUE(processesNamedLike(processes, "", 10, 1000, MatchScope::Every).empty());
}

TEST(ProcessTable, ListsThisProcessUnderItsProgramName) {
    const std::vector<ProcessEntry> all = listProcesses();
    const auto self =
        std::find_if(all.begin(), all.end(), [](const ProcessEntry& p) { return p.pid == getpid(); });
    ASSERT_NE(self, all.end());
    EXPECT_EQ(self->owner, getuid());
    // The expected name is the test executable's own file name, read from the live process table.
    EXPECT_EQ(self->programName, "launcher_figures_tests");
}
