// Loopback download throughput: a 1 GiB body through HttpSession/HttpRequest
// (pumped by "HttpClientUpdater", body handler only counting bytes) against
// `curl -s -o /dev/null` of the same URL from the same sender in the same run.
//
//   bench_http [body bytes] [rounds]      defaults: 1073741824 and 3
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BodySender.h"
#include "CpuTime.h"
#include "http/HttpRequest.h"
#include "http/HttpSession.h"
#include "http/SessionHttpClient.h"

// Passed to posix_spawnp so that curl inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Defaults to 1 GiB.
constexpr uint64_t kDefaultBodySize = 1ull << 30;
constexpr int kDefaultRounds = 3;
constexpr double kBytesPerMB = 1e6;
// The client passes when its best rate reaches 0.8 of curl's best rate.
constexpr double kTarget = 0.8;
// The client's own threads: the service's and the session's pump.
const std::vector<std::string> kClientThreads = {"HttpService", "HttpClientUpdat"};

// The default seconds value of -1 makes an empty return mean failure, and main checks for that
// with seconds <= 0.
struct Run {
    double seconds = -1;  // negative on failure
    double cpu = 0;       // CPU seconds of the side's threads or process
};

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// One download through the client.
Run downloadOurs(tavo::HttpSession& session, const std::string& url, uint64_t expected) {
    // Every path after a successful create reaches releaseRequest.
    tavo::HttpRequest* request = session.createRequest();
    if (!request) return {};
    uint64_t counted = 0;
    // The handler adds to a local variable by reference. This works because the wait loop below
    // runs until the request is no longer busy. Returning true lets the transfer continue.
    request->setOnBodyData([&counted](tavo::HttpRequest&, const char*, uint32_t length) {
        counted += length;
        return true;
    });
    // Only the client's own threads are counted, not this thread, which sleeps while waiting.
    // Thread names in /proc are cut to 15 characters, which is why the updater's name in the list
    // is shortened and prefix matching is used.
    const double cpuBefore = zanthbench::threadsCpuSeconds(kClientThreads);
    const auto started = Clock::now();
    // A GET with no request body.
    bool sent = request->open(url.c_str(), "GET") && request->send(nullptr, nullptr, 0, 0);
    while (sent && request->isBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The 1 ms poll step adds up to about a millisecond to the measured time.
    const double took = seconds(started);
    const double cpu = zanthbench::threadsCpuSeconds(kClientThreads) - cpuBefore;
    bool succeeded = false;
    // Success needs a result, a succeeded flag, and exactly the expected number of body bytes.
    const bool ok = sent && request->getResult(succeeded) && succeeded && counted == expected;
    session.releaseRequest(request);
    if (!ok)
        std::fprintf(stderr, "client download failed (%llu bytes counted)\n",
                     static_cast<unsigned long long>(counted));
    return ok ? Run{took, cpu} : Run{};
}

// One `curl -s -o /dev/null` of the URL.
Run downloadCurl(const std::string& url) {
    std::string target = url;
    const char* argv[] = {"curl", "-s", "-o", "/dev/null", "--noproxy", "*", target.c_str(), nullptr};
    // Timing starts before the spawn, so curl's process start-up counts against it.
    const auto started = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {};
    int status = 0;
    rusage usage{};
    // wait4 returns the child's rusage, which becomes curl's CPU time.
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    const double took = seconds(started);
    // The raw wait status is printed, not only the exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed (status %d)\n", status);
        return {};
    }
    return {took, zanthbench::usageCpuSeconds(usage)};
}

// Here a megabyte is 10^6 bytes, so 1073741824 bytes in 2 s gives about 536.9 MB/s.
double megabytesPerSecond(uint64_t bytes, double took) { return bytes / kBytesPerMB / took; }

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric size parses as 0, which the check below rejects.
    const uint64_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kDefaultBodySize;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : kDefaultRounds;
    zanthbench::BodySender sender(size);
    // The sender is already running at this point. On an early return its destructor stops it and
    // joins its threads. The size must lie between 1 and UINT32_MAX.
    if (!sender.listening() || size == 0 || size > UINT32_MAX || rounds < 1) {
        std::fprintf(stderr, "cannot set up the benchmark\n");
        return 1;
    }
    tavo::SessionHttpClient client;
    // The client must be started before any request is created from its session.
    if (!client.start()) {
        std::fprintf(stderr, "cannot start the HTTP client\n");
        return 1;
    }
    const std::string url = sender.url();
    std::printf("body %llu bytes from %s, %d rounds each, best round counts\n",
                static_cast<unsigned long long>(size), url.c_str(), rounds);
    double bestOurs = 0, bestCurl = 0;
    double cpuOurs = 0, cpuCurl = 0;  // of the best rounds
    for (int round = 1; round <= rounds; ++round) {
        // The sides alternate in order, so neither always follows the other.
        const bool oursFirst = round % 2 == 1;
        Run ours, curl;
        // In odd rounds the client runs first.
        if (oursFirst) ours = downloadOurs(*client.session(), url, size);
        // curl runs in every round.
        curl = downloadCurl(url);
        if (!oursFirst) ours = downloadOurs(*client.session(), url, size);
        // Any failed download ends the program with status 1 and prints no summary.
        if (ours.seconds <= 0 || curl.seconds <= 0) return 1;
        const double oursRate = megabytesPerSecond(size, ours.seconds);
        const double curlRate = megabytesPerSecond(size, curl.seconds);
        std::printf("round %d: HttpRequest %8.1f MB/s (%s)   curl %8.1f MB/s (%s)\n", round, oursRate,
                    zanthbench::perGiB(ours.cpu, size).c_str(), curlRate,
                    zanthbench::perGiB(curl.cpu, size).c_str());
        // The fastest round counts, and the CPU figure reported is taken from that same round.
        if (oursRate > bestOurs) bestOurs = oursRate, cpuOurs = ours.cpu;
        if (curlRate > bestCurl) bestCurl = curlRate, cpuCurl = curl.cpu;
    }
    std::printf("HttpSession/HttpRequest: %.1f MB/s, CPU %s\n", bestOurs,
                zanthbench::perGiB(cpuOurs, size).c_str());
    std::printf("curl -s -o /dev/null:    %.1f MB/s, CPU %s\n", bestCurl,
                zanthbench::perGiB(cpuCurl, size).c_str());
    // bestCurl is positive here, because every round has to succeed to reach this line.
    std::printf("ratio (ours / curl):     %.2f (target >= %.2f)\n", bestOurs / bestCurl, kTarget);
    zanthbench::printResult("HTTP client, 1 GiB on loopback", bestOurs, "curl -o /dev/null", bestCurl,
                            kTarget, zanthbench::perGiB(cpuOurs, size), zanthbench::perGiB(cpuCurl, size));
    return 0;
}
