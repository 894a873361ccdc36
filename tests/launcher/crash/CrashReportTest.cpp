// The crash handler end to end: a helper program crashes in its program
// folder; the dump it leaves must be named by the local time of the crash,
// handed to the sender and readable by LLDB down to the crashing function.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The helper is copied under this name into each program folder.
constexpr char kHelperName[] = "ZANTH_Launcher";
// The fake relay is copied into the program folder under this file name.
constexpr char kSenderName[] = "DumpRelay.exe";
// The helper runs in a zone far from UTC, so a name in UTC shows.
constexpr char kZone[] = "TZ=KST-9";
// These are the seconds to subtract from a name read as UTC to get the instant it stands for in
// kZone.
constexpr std::time_t kZoneOffset = 9 * 3600;
// Helper and lldb runs are killed after kProgramTimeout; waitForFile stops waiting for the sender
// log after kSenderTimeout.
constexpr auto kProgramTimeout = std::chrono::seconds(120);
constexpr auto kSenderTimeout = std::chrono::seconds(20);

struct ProgramRun {
    // exitCode also stays -1 when the pipe cannot be made.
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;
    std::string output;  // standard output and error
};

// Runs argv with exactly env in folder cwd; kills it after kProgramTimeout.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& cwd) {
    // execve needs null-terminated arrays of char*. Their strings live in argv and env for the
    // whole call.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2];
    // With O_CLOEXEC, both pipe ends are closed by execve. The dup2 copies on stdout and stderr
    // lose that flag, so the child keeps only those.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        // Exit codes 126 and 127 tell a chdir failure apart from an exec failure.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent closes its write end so that reads can see end of file once the child's copies
    // close.
    close(out[1]);
    ProgramRun run;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + kProgramTimeout;
    // The read end is made non-blocking so the loop can poll both the pipe and the child's exit
    // without stalling on an empty pipe.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    int status = 0;
    for (;;) {
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            run.output.append(buffer, static_cast<std::size_t>(n));
        // With WNOHANG, waitpid returns 0 while the child still runs.
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaping the killed child leaves SIGKILL in status.
            waitpid(child, &status, 0);
            run.output += "\n[killed after the time limit]";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This drains output written between the last read and the child's exit.
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    // For a child killed by a signal, exitCode stays -1 and signal is set.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// Returns bare file names, not paths, in no set order.
std::vector<std::string> dumpsIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".dmp") names.push_back(entry.path().filename().string());
    return names;
}

// The instant a name like 2016.01.28.09.05.03.dmp stands for in kZone; -1
// for any other name.
std::time_t instantOfName(const std::string& name) {
    // The form is 23 characters long. For example, "2016.01.28.09.05.03.dmp" passes; timegm reads
    // it as 09:05:03 UTC, and subtracting 9 hours gives 00:05:03 UTC, the instant that local time
    // names in kZone.
    const std::string form = "####.##.##.##.##.##.dmp";  // # a digit
    if (name.size() != form.size()) return -1;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (form[i] == '#' ? !digit : name[i] != form[i]) return -1;
    }
    // std::stoi cannot fail here, because every field has already been checked to be digits.
    const auto field = [&](std::size_t at, std::size_t length) { return std::stoi(name.substr(at, length)); };
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year = field(0, 4) - 1900;
    tm.tm_mon = field(5, 2) - 1;
    tm.tm_mday = field(8, 2);
    tm.tm_hour = field(11, 2);
    tm.tm_min = field(14, 2);
    tm.tm_sec = field(17, 2);
    return timegm(&tm) - kZoneOffset;
}

// What LLDB names in each frame line ("frame #3: 0x... module`function ..."):
// the text after the module's backquote.
std::vector<std::string> frameFunctions(const std::string& output) {
    std::vector<std::string> functions;
    std::size_t start = 0;
    // A last line without a newline is still read.
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        const std::size_t tick = line.find('`');
        if (line.find("frame #") != std::string::npos && tick != std::string::npos)
            functions.push_back(line.substr(tick + 1));
        start = end + 1;
    }
    return functions;
}

// A substring match, so a name also matches inside a longer text.
bool anyFrameContains(const std::vector<std::string>& functions, const std::string& name) {
    for (const std::string& f : functions)
        if (f.find(name) != std::string::npos) return true;
    return false;
}

// "main" must be the whole name or be followed by '(' or a space, so "main_loop" does not count.
bool anyFrameIsMain(const std::vector<std::string>& functions) {
    constexpr char kMain[] = "main";
    constexpr std::size_t kLength = sizeof kMain - 1;
    for (const std::string& f : functions)
        if (f.compare(0, kLength, kMain) == 0 &&
            (f.size() == kLength || f[kLength] == '(' || f[kLength] == ' '))
            return true;
    return false;
}

std::string lldbPath() {
    for (const char* candidate : {"/usr/bin/lldb", "/usr/local/bin/lldb"})
        if (access(candidate, X_OK) == 0) return candidate;
    // Empty when lldb is at neither path; the test then fails its assertion.
    return "";
}

// A program folder holding the helper and, optionally, the sender.
class ProgramFolder {
public:
    enum class Sender { Present, Missing, NotExecutable };

    // The helper is always copied. With Missing, no sender is copied; with NotExecutable, it gets
    // only owner read and write, so it cannot be run.
    explicit ProgramFolder(Sender sender) {
        fs::copy_file(CRASH_HELPER, helper());
        if (sender == Sender::Missing) return;
        fs::copy_file(FAKE_DUMP_RELAY, dir_ / kSenderName);
        fs::permissions(dir_ / kSenderName,
                        sender == Sender::Present
                            ? fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read
                            : fs::perms::owner_read | fs::perms::owner_write);
    }

    std::string helper() const { return dir_ / kHelperName; }
    std::string folder() const { return dir_.path(); }
    std::string senderLog() const { return dir_ / "sender.log"; }

    // Runs the helper from another working directory: the dump belongs in
    // the program folder all the same.
    ProgramRun crash(const std::string& mode) const {
        // The environment is exactly these three entries, so TZ comes only from kZone.
        return runProgram({helper(), mode}, {"PATH=/usr/bin:/bin", kZone, "DUMPRELAY_LOG=" + senderLog()},
                          "/");
    }

private:
    tavotest::TempDir dir_;
};

// Returns the file's text, or an empty string if the file never appears. The file is polled every
// 20 ms because it may be written after the helper has exited.
std::string waitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kSenderTimeout;
    while (!tavotest::pathExists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return tavotest::pathExists(path) ? tavotest::readFile(path) : "";
}

struct CrashCase {
    const char* mode;
    std::vector<std::string> functions;  // each named in some frame
    bool mainInTrace;                    // the capture reaches main's frame
    // Text that must appear somewhere in lldb's output.
    const char* signalName;
};

// gtest uses PrintTo for a parameter in its messages, so only the mode shows.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.mode; }

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

}  // namespace

TEST_P(CrashReport, DumpNamedByLocalTimeSentAndReadableByLldb) {
    const CrashCase& c = GetParam();
    const std::string lldb = lldbPath();
    ASSERT_FALSE(lldb.empty()) << "lldb is not installed (scripts/install-deps.sh installs it)";
    ProgramFolder program(ProgramFolder::Sender::Present);

    // The name has one-second resolution, so it may lie one second before `before` or after
    // `after`.
    const std::time_t before = std::time(nullptr);
    const ProgramRun run = program.crash(c.mode);
    const std::time_t after = std::time(nullptr);
    // The helper crashed, yet its exit code must be 0.
    ASSERT_EQ(run.exitCode, 0) << "signal " << run.signal << "\n" << run.output;

    const std::vector<std::string> dumps = dumpsIn(program.folder());
    ASSERT_EQ(dumps.size(), 1u);
    const std::string& name = dumps[0];
    const std::time_t named = instantOfName(name);
    ASSERT_NE(named, -1) << name;
    EXPECT_GE(named, before - 1) << name;
    EXPECT_LE(named, after + 1) << name;

    const std::string log = waitForFile(program.senderLog());
    const std::string dumpSize = std::to_string(fs::file_size(fs::path(program.folder()) / name));
    // The fake sender's log must match exactly. It gives the program folder as the sender's
    // working directory, the dump's bare name as its argument, and the dump's size in bytes.
    EXPECT_EQ(log, "argc=1\ncwd=" + program.folder() + "\narg=" + name + "\nsize=" + dumpSize + "\n");

    // lldb runs in batch mode (-b) without init files (-x) and prints the backtrace (-o bt) of the
    // dump, which it loads as a core of the helper (-c). HOME is the program folder.
    const ProgramRun debugger =
        runProgram({lldb, "-b", "-x", "-o", "bt", program.helper(), "-c", program.folder() + "/" + name},
                   {"PATH=/usr/bin:/bin", "HOME=" + program.folder()}, program.folder());
    ASSERT_EQ(debugger.exitCode, 0) << debugger.output;
    const std::vector<std::string> frames = frameFunctions(debugger.output);
    for (const std::string& function : c.functions)
        EXPECT_TRUE(anyFrameContains(frames, function)) << function << " in\n" << debugger.output;
    // main must appear for null and abort, and must not appear for the overflow and worker-thread
    // cases.
    EXPECT_EQ(anyFrameIsMain(frames), c.mainInTrace) << debugger.output;
    EXPECT_NE(debugger.output.find(c.signalName), std::string::npos) << debugger.output;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CrashReport,
    ::testing::Values(CrashCase{"null", {"crashThroughNull"}, true, "SIGSEGV"},
                      CrashCase{"overflow", {"overflowStack"}, false, "SIGSEGV"},
                      CrashCase{"abort", {"abortOnPurpose"}, true, "SIGABRT"},
                      CrashCase{
                          "thread-null", {"crashThroughNull", "crashInWorkerThread"}, false, "SIGSEGV"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
        // gtest parameter names allow only letters, digits and underscores, so "thread-null"
        // becomes "thread_null".
        std::string name = info.param.mode;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// With the sender missing or not executable, the dump must be gone, the exit code still 0, and no
// sender log written.
TEST(CrashReportWithoutSender, DumpDeletedAndExitCodeStillZero) {
    for (ProgramFolder::Sender sender :
         {ProgramFolder::Sender::Missing, ProgramFolder::Sender::NotExecutable}) {
        ProgramFolder program(sender);
        const ProgramRun run = program.crash("null");
        EXPECT_EQ(run.exitCode, 0) << "signal " << run.signal << "\n" << run.output;
        EXPECT_TRUE(dumpsIn(program.folder()).empty());
        EXPECT_FALSE(tavotest::pathExists(program.senderLog()));
    }
}
