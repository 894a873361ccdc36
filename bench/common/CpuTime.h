// CPU time (user + system) of the sides of a benchmark: threads of this
// process by name, this whole process, or a waited-for child.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace zanthbench {

// CPU seconds used so far by this process's threads whose names begin with
// one of `names`.
double threadsCpuSeconds(const std::vector<std::string>& names);
// CPU seconds used so far by this whole process.
double processCpuSeconds();
// CPU seconds in a child's usage, as wait4() reports it.
double usageCpuSeconds(const rusage& usage);

// "x.xx s/GiB" for `seconds` of CPU over `bytes`.
std::string perGiB(double seconds, unsigned long long bytes);

// The line bench/run-all.sh collects: "result|NAME|OURS|REFERENCE NAME|REFERENCE|
// RATIO|TARGET|OUR CPU|REFERENCE CPU" (figures in MB/s).
void printResult(const std::string& name, double ours, const std::string& referenceName, double reference,
                 double target, const std::string& ourCpu, const std::string& referenceCpu);

}  // namespace zanthbench
