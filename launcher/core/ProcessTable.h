// The running processes as the launcher needs them: to end other launchers
// and a running copy of the UI settings tool by the name of their program file.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace zanth {

struct ProcessEntry {
    pid_t pid = 0;
    uid_t owner = 0;
    std::string programName;  // file name of /proc/PID/exe; empty when unreadable
};

std::vector<ProcessEntry> listProcesses();

enum class MatchScope { First, Every };

// The processes of `owner` other than `self` whose program name begins with
// `prefix` (case-sensitive), in the order listed; only the first for First.
std::vector<pid_t> processesNamedLike(const std::vector<ProcessEntry>& processes, const std::string& prefix,
                                      pid_t self, uid_t owner, MatchScope scope);

// Ends each process at once (SIGKILL, as a forced termination does);
// returns how many signals were delivered.
int terminateProcesses(const std::vector<pid_t>& pids);

}  // namespace zanth
