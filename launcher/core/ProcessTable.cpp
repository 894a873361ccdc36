/*
 * Reads /proc into a list of processes with their pid, owner uid and program file name, picks from
 * such a list the pids whose program name begins with a prefix, and sends SIGKILL to chosen pids.
 * The list is a snapshot taken once, and the filter works on it without asking the system again,
 * so a listed process may already have ended when it is signalled.
 */
#include "core/ProcessTable.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zanth {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Only an entry that is wholly a positive decimal number passes, so "self", "12a" or "0" are
// skipped. errno is cleared first so that an out-of-range number (ERANGE) is caught.
bool parsePid(const char* name, pid_t& pid) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(name, &end, 10);
    if (errno != 0 || end == name || *end != '\0' || value <= 0) return false;
    pid = static_cast<pid_t>(value);
    return true;
}

std::string programNameOf(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[4096];
    // readlink does not end the text with a null; the returned length builds the string, and one
    // byte of the buffer stays spare.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // An unreadable link, such as another user's process, gives an empty name.
    if (n <= 0) return "";
    std::string path(target, static_cast<std::size_t>(n));
    // A replaced program file reads "PATH (deleted)": the name is still PATH's.
    constexpr char kDeleted[] = " (deleted)";
    // sizeof counts the closing null, hence minus one. "/opt/ZANTH (deleted)" becomes
    // "/opt/ZANTH", then "ZANTH".
    constexpr std::size_t kDeletedLength = sizeof kDeleted - 1;
    if (path.size() > kDeletedLength &&
        path.compare(path.size() - kDeletedLength, kDeletedLength, kDeleted) == 0)
        path.resize(path.size() - kDeletedLength);
    const std::size_t slash = path.rfind('/');
    // With no slash the whole path is the name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> out;
    // DirCloser closes the directory on every return from here.
    std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
    if (!proc) return out;
    while (const dirent* entry = readdir(proc.get())) {
        ProcessEntry process;
        if (!parsePid(entry->d_name, process.pid)) continue;
        struct stat st;
        // The owner of the /proc/PID entry is taken as the process owner.
        if (fstatat(dirfd(proc.get()), entry->d_name, &st, 0) != 0) continue;  // already gone
        process.owner = st.st_uid;
        process.programName = programNameOf(process.pid);
        out.push_back(std::move(process));
    }
    return out;
}

std::vector<pid_t> processesNamedLike(const std::vector<ProcessEntry>& processes, const std::string& prefix,
                                      pid_t self, uid_t owner, MatchScope scope) {
    std::vector<pid_t> out;
    // Without this, comparing zero characters would match every process of the owner.
    if (prefix.empty()) return out;
    for (const ProcessEntry& p : processes) {
        if (p.pid == self || p.owner != owner) continue;
        // A name shorter than the prefix, or an empty name, compares unequal and is skipped.
        if (p.programName.compare(0, prefix.size(), prefix) != 0) continue;
        out.push_back(p.pid);
        if (scope == MatchScope::First) break;
    }
    return out;
}

int terminateProcesses(const std::vector<pid_t>& pids) {
    int delivered = 0;
    for (pid_t pid : pids)
        if (pid > 0 && kill(pid, SIGKILL) == 0) ++delivered;
    return delivered;
}

}  // namespace zanth
