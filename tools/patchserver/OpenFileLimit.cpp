/*
 * Raises the soft open-file limit to the hard one where possible, and turns a file limit into a
 * count of connections.
 */
#include "OpenFileLimit.h"

#include <sys/resource.h>

#include <limits>

namespace zanth::tools {

uint64_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // An unlimited hard limit may still be refused for the soft one.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // An unlimited limit maps to the largest uint64_t.
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<uint64_t>::max() : limit.rlim_cur;
}

std::size_t connectionsWithin(uint64_t openFiles) {
    if (openFiles <= kReservedFiles) return 0;
    // Example: 1024 open files give (1024 - 32) / 2 = 496 connections.
    const uint64_t connections = (openFiles - kReservedFiles) / kFilesPerConnection;
    return connections > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                                 : static_cast<std::size_t>(connections);
}

}  // namespace zanth::tools
