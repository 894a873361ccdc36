// zanth-patch-server: the reference version-check, token and file service for
// one repository folder.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "HttpServer.h"
#include "Manifest.h"
#include "NginxConfig.h"
#include "OpenFileLimit.h"
#include "PatchService.h"

namespace {

using namespace zanth::tools;

// Upper bounds for --max-connections and --head-timeout, both of which also have a lower bound of
// 1.
constexpr std::size_t kMaxConnectionsCeiling = 1000000;
constexpr uint64_t kMaxHeadTimeoutSeconds = 3600;

constexpr const char* kUsage =
    "usage: zanth-patch-server --repository DIR [--listen ADDR:PORT] [--max-connections N]\n"
    "                          [--head-timeout SECONDS] [--nginx-config]\n"
    "Serves the version chain of DIR/manifest.json: the version check\n"
    "(POST /http/PLATFORM/REPOSITORY/VERSION/SESSIONID and\n"
    "GET /http/PLATFORM/REPOSITORY/VERSION/?time=...), the token request\n"
    "POST /gen_token and the signed patch addresses GET /patch/REPOSITORY/FILE.\n"
    "  --listen ADDR:PORT     IPv4 address and port to listen on (default 0.0.0.0:80)\n"
    "  --max-connections N    connections held at once (default 1024, lowered to what the\n"
    "                         open-file limit allows); when all are taken, the oldest one\n"
    "                         still sending its request gives way\n"
    "  --head-timeout SECONDS time a connection has to send its request head, and again\n"
    "                         its body (default 5); later it gets 408 and is closed\n"
    "  --nginx-config         print an nginx server block that serves the patch files\n"
    "                         with the same signed addresses (listening on --listen) and exit\n"
    "Logs one line per request on standard error; stops on SIGINT or SIGTERM.\n";

struct Options {
    std::string repository;
    std::string listen = "0.0.0.0:80";
    bool nginx = false;
    ServerLimits limits;
    // Set only by an explicit --max-connections, which fitConnectionLimit refuses to lower.
    bool maxConnectionsGiven = false;
};

// A decimal number from `low` to `high`, nothing else.
bool parseNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
    // Example: "0" for --max-connections is below `low`, and "12s" leaves text unread, so both are
    // rejected.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value >= low &&
           value <= high;
}

// One option with its value; false for an unknown option or a bad value.
bool takeOption(const std::string& name, const std::string& value, Options& o) {
    uint64_t number = 0;
    if (name == "--repository")
        o.repository = value;
    else if (name == "--listen")
        o.listen = value;
    else if (name == "--max-connections" && parseNumber(value, 1, kMaxConnectionsCeiling, number)) {
        o.limits.maxConnections = static_cast<std::size_t>(number);
        o.maxConnectionsGiven = true;
    } else if (name == "--head-timeout" && parseNumber(value, 1, kMaxHeadTimeoutSeconds, number))
        o.limits.headTimeout = std::chrono::seconds(number);
    else
        return false;
    return true;
}

bool parseOptions(int argc, char** argv, Options& o, bool& help) {
    // Every other option takes the next argument as its value, and ++i skips that value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--nginx-config") {
            o.nginx = true;
        } else if (i + 1 >= argc || !takeOption(arg, argv[i + 1], o)) {
            std::fprintf(stderr, "zanth-patch-server: bad argument '%s%s%s'\n", arg.c_str(),
                         i + 1 < argc ? " " : "", i + 1 < argc ? argv[i + 1] : "");
            return false;
        } else {
            ++i;
        }
    }
    // Help succeeds even without --repository; otherwise the repository is required.
    return help || !o.repository.empty();
}

// Fits the connection limit to the open files the process may hold: an
// explicit limit that does not fit is refused, the default is lowered (and
// `note` says so).
bool fitConnectionLimit(Options& o, std::string& note) {
    // A failing getrlimit yields 0, which leaves no servable connection and is refused below.
    const uint64_t openFiles = raiseOpenFileLimit();
    const std::size_t servable = connectionsWithin(openFiles);
    if (o.limits.maxConnections <= servable) return true;
    // Example: a limit of 1024 serves 496. The default of 1024 is lowered to 496, while an
    // explicit 1000 is refused as needing 2032 open files.
    if (o.maxConnectionsGiven || servable == 0) {
        std::fprintf(stderr,
                     "zanth-patch-server: %zu connections need %zu open files, but the limit is %llu "
                     "(raise it with ulimit -n or lower --max-connections)\n",
                     o.limits.maxConnections, o.limits.maxConnections * kFilesPerConnection + kReservedFiles,
                     static_cast<unsigned long long>(openFiles));
        return false;
    }
    o.limits.maxConnections = servable;
    note = ", lowered to fit the open-file limit " + std::to_string(openFiles);
    return true;
}

int waitForStopSignal(const sigset_t& signals) {
    int number = 0;
    // sigwait returns nonzero on error and is simply retried.
    while (sigwait(&signals, &number) != 0) {
    }
    return number;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    // Usage and option errors exit with 2; help exits with 0 on standard output.
    if (!parseOptions(argc, argv, options, help) || help) {
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    std::string address, error;
    uint16_t port = 0;
    if (!parseListenAddress(options.listen, address, port)) {
        std::fprintf(stderr, "zanth-patch-server: --listen %s: not ADDR:PORT\n", options.listen.c_str());
        return 2;
    }
    Manifest manifest;
    // A repository that cannot be loaded exits with 1.
    if (!loadRepository(options.repository, manifest, error)) {
        std::fprintf(stderr, "zanth-patch-server: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    const std::string repositoryDir = std::filesystem::absolute(options.repository, ec).string();
    // The nginx block is printed before any signal or limit setup, using the parsed address with
    // its default port filled in.
    if (options.nginx) {
        std::fputs(nginxServerBlock(manifest, repositoryDir, address + ":" + std::to_string(port)).c_str(),
                   stdout);
        return 0;
    }
    // The signals are taken by sigwait on this thread only.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any server thread exists, so the threads inherit the mask and SIGINT and
    // SIGTERM reach only the sigwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string limitNote;
    // The server is sized only after the connection limit fits the open-file limit.
    if (!fitConnectionLimit(options, limitNote)) return 2;
    const PatchService service(manifest, repositoryDir);
    HttpServer server(
        service, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }, options.limits);
    if (!server.start(address, port, error)) {
        std::fprintf(stderr, "zanth-patch-server: cannot listen on %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr,
                 "zanth-patch-server: repository '%s' (%zu patches, base %s) on %s:%u "
                 "(at most %zu connections%s; head timeout %lld s)\n",
                 manifest.repository.c_str(), manifest.patches.size(), manifest.baseVersion.c_str(),
                 address.c_str(), static_cast<unsigned>(server.port()), options.limits.maxConnections,
                 limitNote.c_str(),
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::seconds>(options.limits.headTimeout).count()));
    // Blocks until SIGINT or SIGTERM, then stop joins every thread before exit.
    const int number = waitForStopSignal(signals);
    server.stop();
    std::fprintf(stderr, "zanth-patch-server: stopped on signal %d\n", number);
    return 0;
}
