#include "crash/CrashSender.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zanth {

namespace {

constexpr int kExecFailedStatus = 127;

// In the child: nothing but signal-safe calls until execve, and the signal
// mask of the crash handler must not pass to the sender.
[[noreturn]] void runSender(const char* senderPath, const char* folder, const char* dumpName, int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(folder) != 0) {
        // The sender still gets its name; it may know its folder itself.
    }
    char* const argv[] = {const_cast<char*>(senderPath), const_cast<char*>(dumpName), nullptr};
    ::execve(senderPath, argv, environ);
    const int error = errno;
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    (void)ignored;
    ::_exit(kExecFailedStatus);
}

}  // namespace

bool startCrashSender(const char* senderPath, const char* folder, const char* dumpName) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = ::_Fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        runSender(senderPath, folder, dumpName, report[1]);
    }
    ::close(report[1]);
    // End of file: the pipe closed with the exec. An errno: the exec failed.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == 0) return true;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

}  // namespace zanth
