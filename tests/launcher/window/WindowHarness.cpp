/*
 * Test harness around the launcher. It runs the launcher and helper tools on a private Xvfb
 * display, serves the test pages from two loopback HTTPS servers, and polls for outcomes: exit
 * status, trace text, page reports and windows. display() starts the X server on first use, and
 * every spawned program gets that DISPLAY. TestPages::serve is the handler for both servers, so
 * the root page, the hold flag and the collected reports sit behind one mutex. A LauncherRun
 * builds its folders when constructed. start() spawns the program, waitExit() reaps it once and
 * keeps the status, and the window helpers act on the running process through xdotool.
 */
#include "WindowHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace zanth::windowtest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kLauncherRootAddress[] = "127.0.0.71";
constexpr uint16_t kLauncherRootPort = 8471;
constexpr char kDevelopmentRootAddress[] = "127.0.0.72";
constexpr uint16_t kDevelopmentRootPort = 8472;
// Passed to Xvfb as the size and depth of screen 0.
constexpr char kScreen[] = "1280x800x24";
// The sleep between checks in every polling loop below.
constexpr auto kPollStep = 20ms;

// Xvfb on a free display for the life of this test program.
class VirtualDisplay {
public:
    // Forks and execs Xvfb with -displayfd, so the server picks a free display and writes its
    // number, then a newline, into the pipe. If pipe() fails or nothing arrives, display_ stays
    // empty.
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The forked Xvfb gets SIGTERM if the test process dies, so a crashed test does not
            // leave a server behind.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", kScreen, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            // If exec fails, the child exits and its write end closes. The parent's read then
            // returns end of file, and the name stays empty.
            _exit(127);
        }
        // The parent must drop its own write end. Otherwise read() would never see end of file if
        // Xvfb died without writing.
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    // Only a child that was actually forked (pid above 0) is stopped and reaped.
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Builds a null-terminated argv/envp array that points into `words`. `words` must outlive the
// array and stay unmodified while the array is used.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

// This process's environment with `changes` applied (an empty value removes).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Matching is by the name before '='. For example, "DISPLAY=:0" is dropped when `changes`
        // holds DISPLAY, whatever its new value.
        if (!changes.count(entry.substr(0, entry.find('=')))) out.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) out.push_back(name + "=" + value);
    return out;
}

// Polls waitpid without blocking every kPollStep and returns the raw wait status. It returns
// nullopt when the deadline passes with the child still running.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPollStep);
    }
    return status;
}

const char* contentTypeOf(const std::string& path) {
    if (path.ends_with(".js")) return "text/javascript";
    return "text/html; charset=utf-8";
}

// Splits on newlines and drops empty lines. Both the xdotool output parsing and the record reading
// rely on that.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

const std::string& display() {
    // A function-local static: Xvfb starts on the first call and is stopped when static objects
    // are destroyed at program exit.
    static VirtualDisplay display;
    return display.name();
}

// Output is collected until the pipe reaches end of file or the timeout runs out. After that the
// child gets only 1 ms to be reaped; otherwise it is killed and the call returns nothing. Any exit
// other than a normal exit with code 0 also discards the output.
std::optional<std::string> runTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    std::vector<std::string> words = argv;
    std::vector<std::string> env = environmentWith({{"DISPLAY", display()}});
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output goes to the pipe's write end, and the unneeded read end is
    // closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int failed =
        posix_spawnp(&pid, words[0].c_str(), &actions, nullptr, pointers(words).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed so that read() returns 0 once the child closes
    // its standard output.
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    const auto deadline = Clock::now() + timeout;
    pollfd p{out[0], POLLIN, 0};
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The remaining time is recomputed on each pass. No data within it, or a deadline already
        // passed, ends the reading.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) break;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    std::optional<int> status = waitFor(pid, 1ms);
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return text;
}

// Uses ImageMagick's import on the root window. runTool's result is ignored, so the path is
// returned even when no image was written.
std::string screenshot(const std::string& name) {
    fs::create_directories(SCREENSHOT_DIR);
    const std::string path = std::string(SCREENSHOT_DIR) + "/" + name + ".png";
    runTool({"import", "-window", "root", path});
    return path;
}

void installProgram(const std::string& from, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(from, path, fs::copy_options::overwrite_existing);
    // owner_all replaces the whole permission set, which leaves the copy readable, writable and
    // executable by its owner only.
    fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> recordedWords(const std::string& record, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!tavotest::pathExists(record)) {
        if (Clock::now() >= deadline) return {};
        std::this_thread::sleep_for(kPollStep);
    }
    std::this_thread::sleep_for(100ms);  // the program writes its words in one go
    std::vector<std::string> words = lines(tavotest::readFile(record));
    if (!words.empty()) words.erase(words.begin());  // "zanth.exe started with N words:"
    return words;
}

// Parses xdotool's --shell output, lines such as "WIDTH=1100". Keys other than X, Y, WIDTH and
// HEIGHT are skipped, and fields that never appear stay 0.
std::optional<Geometry> windowGeometry(const std::string& window) {
    const std::optional<std::string> out = runTool({"xdotool", "getwindowgeometry", "--shell", window});
    if (!out) return std::nullopt;
    Geometry g;
    for (const std::string& line : lines(*out)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::stoi(line.substr(eq + 1));
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

// ---- test pages ----

TestPages::TestPages(Certificate certificate) {
    // One handler serves both servers, so reports sent to either web root end up in the same
    // reports_ list.
    auto handler = [this](const tavotest::ReceivedRequest& r, tavotest::ServerConnection& c) { serve(r, c); };
    const tavotest::LoopbackHttpServer::TlsFiles files{WEB_ROOT_CERTIFICATE, WEB_ROOT_KEY};
    // Only the launcher root switches to a self-signed certificate for Untrusted. The development
    // root always uses the deployment's certificate files.
    if (certificate == Certificate::Trusted)
        launcherRoot_ = std::make_unique<tavotest::LoopbackHttpServer>(handler, files, kLauncherRootAddress,
                                                                       kLauncherRootPort);
    else
        launcherRoot_ = std::make_unique<tavotest::LoopbackHttpServer>(
            handler, tavotest::LoopbackHttpServer::Tls::SelfSigned, kLauncherRootAddress, kLauncherRootPort);
    developmentRoot_ = std::make_unique<tavotest::LoopbackHttpServer>(handler, files, kDevelopmentRootAddress,
                                                                      kDevelopmentRootPort);
    // Every TestPages starts out serving root.html with the "idle" scenario.
    setRoot("root.html");
}

// Only the first "@SCENARIO@" in the file is replaced. Setting a root also cancels an earlier
// holdRoot().
void TestPages::setRoot(const std::string& file, const std::string& scenario) {
    std::string page = tavotest::readFile(std::string(PAGES_DIR) + "/" + file);
    const std::string marker = "@SCENARIO@";
    if (const std::size_t at = page.find(marker); at != std::string::npos)
        page.replace(at, marker.size(), scenario);
    std::lock_guard<std::mutex> guard(mutex_);
    root_ = page;
    holdRoot_ = false;
}

void TestPages::holdRoot() {
    std::lock_guard<std::mutex> guard(mutex_);
    holdRoot_ = true;
}

// The query string is dropped before routing. "/report" records the body, "/" gives the chosen
// root, and any other path is looked up as a file under PAGES_DIR.
void TestPages::serve(const tavotest::ReceivedRequest& request, tavotest::ServerConnection& connection) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    const tavotest::HeaderList noStore = {{"Cache-Control", "no-store"}};
    if (path == "/report") {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            reports_.push_back({request.body});
        }
        connection.respond(204, "No Content", noStore, "");
        return;
    }
    if (path == "/") {
        std::unique_lock<std::mutex> guard(mutex_);
        if (holdRoot_) {
            // The lock is released before the connection is held, so reports and file requests
            // keep being served while "/" hangs.
            guard.unlock();
            connection.hold();
            return;
        }
        // The page is copied under the lock, so a concurrent setRoot() cannot change it
        // mid-response.
        const std::string page = root_;
        guard.unlock();
        tavotest::HeaderList headers = noStore;
        // Passing ".html" yields the HTML content type for the root page.
        headers.emplace_back("Content-Type", contentTypeOf(".html"));
        connection.respond(200, "OK", headers, page);
        return;
    }
    const std::string file = std::string(PAGES_DIR) + path;
    // Any path containing ".." is refused, so requests stay inside PAGES_DIR; missing files and
    // directories also get 404.
    if (path.find("..") != std::string::npos || !fs::is_regular_file(file)) {
        connection.respond(404, "Not Found", noStore, "");
        return;
    }
    tavotest::HeaderList headers = noStore;
    headers.emplace_back("Content-Type", contentTypeOf(path));
    connection.respond(200, "OK", headers, tavotest::readFile(file));
}

// Returns a copy, so callers iterate without holding the mutex.
std::vector<Report> TestPages::reports() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
}

// A report counts only when it contains every text in `parts`; with empty `parts`, std::all_of
// makes every report count.
int TestPages::count(const std::vector<std::string>& parts) const {
    int n = 0;
    for (const Report& r : reports())
        if (std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return r.has(p); })) ++n;
    return n;
}

bool TestPages::waitFor(const std::vector<std::string>& parts, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (count(parts) == 0) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

// ---- the launcher ----

LauncherRun::LauncherRun() {
    // The temporary folder layout: launcher program folder, game folder, a home with Documents and
    // .config, and a runtime folder.
    for (const char* folder : {"launcher", "game", "home/Documents", "home/.config", "run"})
        fs::create_directories(dir_ / folder);
    // XDG_RUNTIME_DIR points here, and that directory is expected to be accessible to its owner
    // only.
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    fs::copy_file(TEST_LAUNCHER, programFolder() + "/ZANTH_Launcher");
    fs::copy_file(TAVOPATCH_LIBRARY, programFolder() + "/libtavoPatch.so");
}

LauncherRun::~LauncherRun() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// reaped_ is reset so waitExit() follows this new process rather than returning a status cached
// from an earlier run.
void LauncherRun::start(const Options& options) {
    reaped_ = false;
    const std::string program = programFolder() + "/ZANTH_Launcher";
    std::vector<std::string> argv = {program, std::to_string(options.parent.value_or(getpid())), options.type,
                                     options.endpoints, "x"};
    // Keeps argumentCount words after the program name. The default of 4 keeps all of parent,
    // type, endpoints and "x"; 2 keeps only parent and type; 6 pads with two empty words.
    argv.resize(static_cast<std::size_t>(options.argumentCount) + 1);
    // An empty value removes the variable, so the launcher starts without XDG_DOCUMENTS_DIR.
    // Options::environment can override any of these entries.
    std::map<std::string, std::string> changes = {{"DISPLAY", display()},
                                                  {"HOME", dir_ / "home"},
                                                  {"XDG_CONFIG_HOME", dir_ / "home/.config"},
                                                  {"XDG_CACHE_HOME", dir_ / "home/.cache"},
                                                  {"XDG_DATA_HOME", dir_ / "home/.local/share"},
                                                  {"XDG_RUNTIME_DIR", dir_ / "run"},
                                                  {"XDG_DOCUMENTS_DIR", ""}};
    for (const auto& [name, value] : options.environment) changes[name] = value;
    std::vector<std::string> env = environmentWith(changes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_ / "trace.log";
    // The trace file is opened for appending, so successive start() calls on one LauncherRun add
    // to the same log. Standard error is then pointed at the same file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int failed =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers(argv).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid_ = -1;
}

// Once the process has been reaped, the cached status is returned on every later call; a second
// waitpid on the same pid would fail.
std::optional<int> LauncherRun::waitExit(std::chrono::milliseconds timeout) {
    if (reaped_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const std::optional<int> status = waitFor(pid_, timeout);
    if (status) {
        reaped_ = true;
        status_ = *status;
    }
    return status;
}

// A 1 ms wait doubles as a check: the process is reaped if it has just ended, and reported as not
// running.
bool LauncherRun::running() { return pid_ > 0 && !waitExit(1ms); }

std::string LauncherRun::trace() const {
    const std::string log = dir_ / "trace.log";
    return tavotest::pathExists(log) ? tavotest::readFile(log) : "";
}

bool LauncherRun::waitForTrace(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (trace().find(text) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

namespace {

// The first shown window of `pid` for which `wanted` holds, waiting up to `timeout`.
std::string findWindow(pid_t pid, const std::function<bool(const Geometry&)>& wanted,
                       std::chrono::milliseconds timeout) {
    // Searches every 100 ms for visible windows of the pid until the deadline. A failed or
    // timed-out search counts as no windows, and the first window whose geometry passes `wanted`
    // wins.
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const std::optional<std::string> out =
            runTool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, 2s);
        for (const std::string& id : out ? lines(*out) : std::vector<std::string>{}) {
            const std::optional<Geometry> g = windowGeometry(id);
            if (g && wanted(*g)) return id;
        }
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// The main window is recognised only by its exact size, 1100 by 680. answerBox treats every other
// visible window of the process as the message box.
bool isMainWindow(const Geometry& g) { return g.width == 1100 && g.height == 680; }

}  // namespace

std::string LauncherRun::window(std::chrono::milliseconds timeout) {
    return findWindow(pid_, isMainWindow, timeout);
}

void LauncherRun::keys(const std::vector<std::string>& keys) {
    // window() waits up to its default 15 s. An empty id makes the focus call fail, and the keys
    // still go to whatever window has focus.
    const std::string id = window();
    runTool({"xdotool", "windowfocus", id});
    // 60 ms between keystrokes.
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "60"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    runTool(argv);
}

void LauncherRun::answerBox(const std::string& key) {
    const std::string box = findWindow(
        pid_, [](const Geometry& g) { return !isMainWindow(g); }, 10s);
    if (box.empty()) return;
    runTool({"xdotool", "windowfocus", box});
    // The key is sent 100 ms after the focus request.
    std::this_thread::sleep_for(100ms);
    runTool({"xdotool", "key", key});
}

}  // namespace zanth::windowtest
