/*
 * Starts programs with posix_spawn, passing the arguments as separate words and resetting signals
 * in the child, and keeps the pids it started. start checks that the path is a regular file and
 * runs it directly. When that is refused with EACCES or ENOEXEC and the file begins with "MZ", it
 * runs it again through wine found on PATH. Each start first reaps ended children without
 * blocking, so children_ holds only pids that have not yet been waited for.
 */
#include "core/ProgramStarter.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/DebugTrace.h"

extern char** environ;

namespace zanth {

namespace {

constexpr char kWineProgram[] = "wine";
// Two bytes with no closing null, so sizeof gives 2.
constexpr char kWindowsProgramMagic[] = {'M', 'Z'};

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // access checks execute permission for this user; stat follows links.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool beginsWithWindowsMagic(const std::string& path) {
    // O_CLOEXEC keeps this descriptor out of any child started while it is open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[sizeof kWindowsProgramMagic] = {};
    const ssize_t n = read(fd, head, sizeof head);
    close(fd);
    // A file shorter than two bytes, or a failed read, counts as not Windows.
    return n == static_cast<ssize_t>(sizeof head) &&
           std::equal(head, head + sizeof head, kWindowsProgramMagic);
}

// The new program starts with every signal unblocked and at its default
// action, whatever the launcher's toolkit changed for itself.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
        // Without these flags posix_spawn ignores the mask and default set made above.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// posix_spawn reports a failed exec itself (the child shares our memory until
// it has exec'd), so 0 means the program really runs.
int spawn(const std::string& program, const std::vector<std::string>& words, pid_t& pid) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // posix_spawn takes char* but does not change the words; the pointers stay valid because
    // `words` outlives the call.
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const SpawnAttributes attributes;
    // The child gets the launcher's own environment.
    return posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
}

}  // namespace

std::string findOnPath(const std::string& name, const char* path) {
    if (path == nullptr) return {};
    const std::string folders = path;
    std::size_t begin = 0;
    // Using <= visits a trailing empty entry after a final ':'; begin passes the end only after
    // the last entry. "/usr/bin::/bin" tries "/usr/bin/wine", skips the empty entry, then tries
    // "/bin/wine".
    while (begin <= folders.size()) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string::npos) end = folders.size();
        // An empty entry means the working folder, which is no place to take a program from.
        if (end > begin) {
            const std::string candidate = folders.substr(begin, end - begin) + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        begin = end + 1;
    }
    return {};
}

void ProgramStarter::reapFinished() {
    std::erase_if(children_, [](pid_t child) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. It returns the pid once the child has ended,
        // which reaps it, and -1 when it is not our child; both nonzero results drop it.
        return waitpid(child, &status, WNOHANG) != 0;  // ended, or not ours to wait for
    });
}

StartResult ProgramStarter::start(const std::string& program, const std::vector<std::string>& arguments) {
    reapFinished();
    StartResult result;
    struct stat info {};
    const bool found = stat(program.c_str(), &info) == 0;
    if (!found || !S_ISREG(info.st_mode)) {
        // A path that exists but is no regular file reports EACCES; a missing one keeps stat's
        // errno, such as ENOENT.
        result.error = found ? EACCES : errno;  // a folder or a device is no program
        DebugTrace("[Error] %s is not a program file [%d]\n", program.c_str(), result.error);
        return result;
    }

    // The program path itself is argv[0].
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // A file without execute permission is treated as EACCES without a spawn, so a Windows file
    // can still go to wine.
    int error = access(program.c_str(), X_OK) == 0 ? spawn(program, words, result.pid) : EACCES;
    if ((error == EACCES || error == ENOEXEC) && beginsWithWindowsMagic(program)) {
        const std::string wine = findOnPath(kWineProgram, std::getenv("PATH"));
        if (wine.empty()) {
            DebugTrace("[Error] %s is a Windows program and wine is not installed\n", program.c_str());
        } else {
            // wine's words become: the wine path, the program path, then the arguments.
            words.insert(words.begin(), wine);
            error = spawn(wine, words, result.pid);
            result.throughWine = true;
        }
    }
    if (error != 0) {
        result.error = error;
        DebugTrace("[Error] %s not started [%d]\n", program.c_str(), error);
        return result;
    }
    result.started = true;
    // Only a started child is tracked for reaping.
    children_.push_back(result.pid);
    return result;
}

}  // namespace zanth
