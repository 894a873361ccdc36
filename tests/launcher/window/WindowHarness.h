// What the window tests need around the real launcher: a display of their
// own (Xvfb), the launcher copied into a program folder with its library,
// the test pages served over HTTPS on the deployment's web roots, what the
// pages report, and xdotool and screenshots to act as the player.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace zanth::windowtest {

using namespace std::chrono_literals;

// The X display of this test program ("":N"), started on first use.
const std::string& display();

// Runs a program with the display set; returns its standard output, or
// nothing when it failed or ran past `timeout`.
std::optional<std::string> runTool(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout = 10s);
// A screenshot of the whole display, kept under the build folder's
// "screenshots" by `name` (a PNG); returns its path.
std::string screenshot(const std::string& name);

// One report a page sent: its JSON body, as text.
struct Report {
    std::string body;
    bool has(const std::string& text) const { return body.find(text) != std::string::npos; }
};

// The launcher web root (127.0.0.71:8471) and the development web root
// (127.0.0.72:8472) with the deployment's certificate, serving the files of
// the test pages; "/" is the page a test chooses. Reports from both land here.
class TestPages {
public:
    enum class Certificate { Trusted, Untrusted };
    explicit TestPages(Certificate certificate = Certificate::Trusted);

    // "/" answers with `file` from the pages folder, "@SCENARIO@" replaced.
    void setRoot(const std::string& file, const std::string& scenario = "idle");
    // "/" is never answered (until the servers stop).
    void holdRoot();

    std::vector<Report> reports() const;
    // Waits for a report holding every text of `parts`; true when it came.
    bool waitFor(const std::vector<std::string>& parts, std::chrono::milliseconds timeout = 15s) const;
    // How many reports hold every text of `parts`.
    int count(const std::vector<std::string>& parts) const;

private:
    void serve(const tavotest::ReceivedRequest& request, tavotest::ServerConnection& connection);

    mutable std::mutex mutex_;
    std::string root_;
    bool holdRoot_ = false;
    std::vector<Report> reports_;
    std::unique_ptr<tavotest::LoopbackHttpServer> launcherRoot_;
    std::unique_ptr<tavotest::LoopbackHttpServer> developmentRoot_;
};

// A launcher in a folder layout of its own below a temporary folder:
// launcher/ZANTH_Launcher with libtavoPatch.so, game/, and a home with a
// Documents folder. Its trace (standard error) is kept.
class LauncherRun {
public:
    struct Options {
        std::string type = "5";                          // second argument: launcher root, trace on
        std::string endpoints = "-";                     // third argument
        int argumentCount = 4;                           // after the program name
        std::optional<pid_t> parent;                     // the first argument; default: this process
        std::map<std::string, std::string> environment;  // added to the program's
    };

    LauncherRun();  // the folders only; start() runs the program
    ~LauncherRun();
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    void start(const Options& options);
    void start() { start(Options()); }
    pid_t pid() const { return pid_; }

    std::string programFolder() const { return dir_ / "launcher"; }
    std::string gameFolder() const { return dir_ / "game"; }
    std::string documents() const { return dir_ / "home/Documents"; }
    std::string gameDocuments() const { return documents() + "/My Games/ZANTH - KOREA"; }
    std::string path(const std::string& relative) const { return dir_ / relative; }

    // The exit status once the program ended within `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = 10s);
    bool running();
    std::string trace() const;
    bool waitForTrace(const std::string& text, std::chrono::milliseconds timeout = 15s) const;
    // The launcher's window (xdotool's id), waiting for it to be shown.
    std::string window(std::chrono::milliseconds timeout = 15s);
    // Focuses the window, then sends keys through xdotool.
    void keys(const std::vector<std::string>& keys);
    // Answers the message box the launcher shows with `key` ("Return": the
    // default button, "Escape": No).
    void answerBox(const std::string& key = "Return");

private:
    tavotest::TempDir dir_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Copies an executable file to `path`, making its folder.
void installProgram(const std::string& from, const std::string& path);

// The words a stand-in program recorded (ZANTH_STANDIN_RECORD), waiting up to
// `timeout` for them; empty when none came.
std::vector<std::string> recordedWords(const std::string& record, std::chrono::milliseconds timeout = 10s);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<Geometry> windowGeometry(const std::string& window);

}  // namespace zanth::windowtest
