/*
 * Measures CPU time (user plus system) for each side of a benchmark and formats the results.
 * threadsCpuSeconds walks /proc/self/task and selects threads whose comm begins with one of the
 * given names. For each selected thread it adds utime and stime, parsed from that thread's stat
 * line by statCpuSeconds. processCpuSeconds and usageCpuSeconds read an rusage instead, and the
 * callers subtract a before-reading from an after-reading. perGiB and printResult turn the figures
 * into the text that the benchmarks print.
 */
#include "CpuTime.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zanthbench {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// The parse loop starts counting at 3 because the text after ") " begins with the third field.
constexpr int kStatUtimeField = 14;  // fields 14 and 15 of /proc/.../stat: utime, stime

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// utime + stime of one /proc stat line, in seconds.
double statCpuSeconds(const std::string& stat) {
    // The command name inside the parentheses may itself contain spaces or ')', so the last ')' is
    // taken as its end.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == kStatUtimeField) utime = std::stoull(field);
        if (i == kStatUtimeField + 1) {
            stime = std::stoull(field);
            break;
        }
    }
    // Ticks become seconds through the clock-tick rate, so 250 ticks at 100 per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double threadsCpuSeconds(const std::vector<std::string>& names) {
    double total = 0;
    DIR* tasks = opendir("/proc/self/task");
    // A failed opendir leaves tasks null, which ends the loop at once, so the result is 0.
    for (dirent* e; tasks != nullptr && (e = readdir(tasks)) != nullptr;) {
        // Skips the "." and ".." entries.
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        const std::string comm = readLine(dir + "/comm");
        // The prefix compare also matches names that the kernel cut short. A thread that matches
        // two names is counted twice.
        for (const std::string& name : names)
            if (comm.compare(0, name.size(), name) == 0) total += statCpuSeconds(readLine(dir + "/stat"));
    }
    if (tasks != nullptr) closedir(tasks);
    return total;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usageCpuSeconds(usage);
}

double usageCpuSeconds(const rusage& usage) { return seconds(usage.ru_utime) + seconds(usage.ru_stime); }

std::string perGiB(double seconds, unsigned long long bytes) {
    char text[32];
    // Zero bytes print 0.00 instead of dividing by zero. For example, 3 s over 2 GiB gives 1.50
    // s/GiB.
    std::snprintf(text, sizeof text, "%.2f s/GiB", bytes == 0 ? 0.0 : seconds / (bytes / kGiB));
    return text;
}

void printResult(const std::string& name, double ours, const std::string& referenceName, double reference,
                 double target, const std::string& ourCpu, const std::string& referenceCpu) {
    // The ratio column prints 0.00 when the reference rate is not positive.
    std::printf("result|%s|%.1f|%s|%.1f|%.2f|%.2f|%s|%s\n", name.c_str(), ours, referenceName.c_str(),
                reference, reference > 0 ? ours / reference : 0.0, target, ourCpu.c_str(),
                referenceCpu.c_str());
}

}  // namespace zanthbench
