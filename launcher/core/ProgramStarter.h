// Starts a program the launcher hands over to (the game, the UI settings
// tool) with its arguments as separate words, never through a shell. A
// Windows program (a file beginning with "MZ" that cannot be executed
// directly) is started through `wine` from PATH, as such games run on Linux.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zanth {

struct StartResult {
    bool started = false;  // the program's exec succeeded
    pid_t pid = -1;
    int error = 0;  // errno of a failed start
    bool throughWine = false;
};

class ProgramStarter {
public:
    // Returns once the new process runs the program (or wine), or failed to.
    StartResult start(const std::string& program, const std::vector<std::string>& arguments);

private:
    void reapFinished();

    std::vector<pid_t> children_;  // started and not yet reaped
};

// The first executable regular file `name` in the folders of `path`
// (a PATH value); empty when there is none.
std::string findOnPath(const std::string& name, const char* path);

}  // namespace zanth
