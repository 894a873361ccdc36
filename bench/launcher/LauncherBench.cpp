// Launcher start-up benchmark: the time from process start to the page
// root's document complete, and the resident memory of the program and its
// WebKit processes once the page is shown, for ZANTH_Launcher and for the
// floor of the toolkit (a minimal WebKitGTK program loading the same page),
// round after round on one Xvfb display.
//
//   bench_launcher URL CERTIFICATE HOST [ROUNDS]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSettle = std::chrono::milliseconds(1500);  // the page shown, before memory is read
// The limit applies to each wait for new output, not the whole run: a program that keeps printing
// can go on past it.
constexpr int kLoadTimeoutMs = 30000;
// Both markers are searched in the accumulated stdout and stderr, so a marker split across two
// reads is still found.
constexpr char kLauncherMarker[] = "the page root passed the page test";
constexpr char kFloorMarker[] = "loaded";

// Xvfb chooses a free display number itself and writes it, ending with a newline, to the pipe
// given by -displayfd; returns ":N", or empty when nothing arrives. pid receives the server's
// process.
std::string startXvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid = fork();
    if (pid == 0) {
        // If the benchmark dies, the kernel sends SIGTERM to Xvfb, so the early returns in main do
        // not leave the server running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // 127 when Xvfb cannot be executed; the parent then reads end of file and returns an empty
        // display.
        _exit(127);
    }
    // With the parent's write end closed, read sees end of file when the child exits without
    // writing.
    close(fds[1]);
    std::string number;
    char c = 0;
    // Reads one character at a time, waiting at most 10 seconds for each, up to the newline.
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

// Resident kilobytes of `pid` and every process below it.
long treeRssKb(pid_t root) {
    // Each (pid, ppid) pair found in /proc; the whole tree is then built from this one snapshot.
    std::vector<std::pair<pid_t, pid_t>> parents;  // pid, ppid
    DIR* proc = opendir("/proc");
    for (dirent* e; proc != nullptr && (e = readdir(proc)) != nullptr;) {
        // Entries that are not numbers, such as "self", give 0 and are skipped.
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        // A process that ended after readdir has no stat file and is skipped.
        if (!std::getline(stat, line)) continue;
        // The command name in parentheses may hold spaces or ')', so fields are read after the
        // last ')': "123 (a b) S 1 ..." gives "S 1 ...", the state then the parent pid.
        const std::size_t close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parents.emplace_back(pid, ppid);
    }
    if (proc != nullptr) closedir(proc);
    // Grows while being walked, so each found child's own children are searched when the index
    // reaches it; an index is used because push_back may reallocate.
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parents)
            if (ppid == tree[i]) tree.push_back(pid);
    long total = 0;
    for (const pid_t pid : tree) {
        // A line reads like "VmRSS:   20480 kB"; atol skips the spaces after the six-character
        // prefix and stops at " kB". Processes without the line add nothing.
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) total += std::atol(line.c_str() + 6);
    }
    return total;
}

// ms runs from spawn to the marker; mib is the tree's resident memory after kSettle.
struct Sample {
    double ms = 0;
    double mib = 0;
};

// Starts argv with its output (stdout and stderr) on a pipe and waits for `marker`.
bool measure(std::vector<std::string> argv, const std::vector<std::string>& env, const char* marker,
             Sample& out) {
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child; the dup2 copies on 1 and 2 do
    // not carry the flag, so the child keeps writing there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> args, envs;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // Copied because the spawn arrays need non-const pointers; argv is taken by value for the same
    // reason.
    std::vector<std::string> envCopy = env;
    for (std::string& e : envCopy) envs.push_back(e.data());
    envs.push_back(nullptr);
    pid_t pid = 0;
    // The clock starts before the spawn, so process creation counts in the time to the page.
    const auto start = Clock::now();
    // posix_spawn does no PATH search, so argv[0] must be a path to the program.
    const bool spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envs.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // Without closing this end, read would never see end of file and only the timeout would end
    // the wait.
    close(pipeFds[1]);
    std::string output;
    bool found = false;
    pollfd p{pipeFds[0], POLLIN, 0};
    char buffer[4096];
    while (spawned && !found && poll(&p, 1, kLoadTimeoutMs) == 1) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        // End of file or a read error stops the wait with found still false.
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        found = output.find(marker) != std::string::npos;
    }
    if (found) {
        out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(kSettle);
        // Only processes below the spawned one count, so helpers started elsewhere are not
        // measured.
        out.mib = static_cast<double>(treeRssKb(pid)) / 1024.0;
    } else {
        std::fprintf(stderr, "%s: no \"%s\" within %d ms:\n%s\n", argv[0].c_str(), marker, kLoadTimeoutMs,
                     output.c_str());
    }
    if (spawned) {
        // Only the direct child is killed; the pause below gives its WebKit processes time to end
        // before the next run.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(pipeFds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its WebKit processes end
    return found;
}

// For an even count the upper middle is taken: {1, 2, 3, 4} gives index 2, that is 3; no samples
// give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_launcher URL CERTIFICATE HOST [ROUNDS]\n");
        return 2;
    }
    const std::string url = argv[1], certificate = argv[2], host = argv[3];
    // A ROUNDS that is not a number reads as 0 and becomes 1.
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    pid_t xvfb = -1;
    const std::string display = startXvfb(xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "bench_launcher: Xvfb did not start\n");
        return 1;
    }
    // Both programs get a new, empty home folder.
    char home[] = "/tmp/zanth-bench-launcher.XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The inherited DISPLAY and HOME are dropped and replaced by the Xvfb display and the new
        // home.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("HOME=", 0) != 0) env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back(std::string("HOME=") + home);

    std::vector<double> launcherMs, launcherMib, floorMs, floorMib;
    // The launcher's parent is this process, so passing this pid matches the getppid the launcher
    // hands to startedByParent.
    const std::string parent = std::to_string(getpid());
    for (int round = 0; round < rounds; ++round) {
        Sample s;
        // Alternate which side goes first, so neither always meets a cold machine.
        for (int side = 0; side < 2; ++side) {
            // Even rounds start with the floor, odd rounds with the launcher.
            if ((side + round) % 2 == 0) {
                if (!measure({FLOOR_PROGRAM, url, certificate, host}, env, kFloorMarker, s)) return 1;
                floorMs.push_back(s.ms);
                floorMib.push_back(s.mib);
            } else {
                if (!measure({LAUNCHER_PROGRAM, parent, "5", "-", "-"}, env, kLauncherMarker, s)) return 1;
                launcherMs.push_back(s.ms);
                launcherMib.push_back(s.mib);
            }
        }
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    std::printf("launcher start-up, %d rounds (medians), page %s\n", rounds, url.c_str());
    std::printf("  %-34s %10s %14s\n", "", "to page", "resident");
    std::printf("  %-34s %8.0f ms %10.1f MiB\n", "ZANTH_Launcher", median(launcherMs), median(launcherMib));
    std::printf("  %-34s %8.0f ms %10.1f MiB\n", "minimal WebKitGTK program (floor)", median(floorMs),
                median(floorMib));
    // Ratios of the medians, not medians of per-round ratios.
    std::printf("  %-34s %10.2f x %12.2f x   (targets: 1.2 x, 1.1 x)\n", "ratio",
                median(launcherMs) / median(floorMs), median(launcherMib) / median(floorMib));
    return 0;
}
