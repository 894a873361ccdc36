/*
 * Runs one update through the bound patch library and turns each step into a posted Notification.
 * RunUpdate takes the run lock, reads the disk space and the installed version, and then
 * runSession opens a library session. runSession polls the version check and hands each patch to
 * updatePatch, which polls the download in pollDownload and then installs the file in
 * installPatch. Each step returns an Ending, and endRun finalizes the session, resets the shared
 * handle and stop flag, and posts the last status or error text. A requestStop from another thread
 * is seen through the atomic stop flag at each poll, and cancels go to the handle published in
 * sessionHandle_.
 */
#include "core/PatchLibraryClient.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/Deployment.h"
#include "core/DebugTrace.h"
#include "core/Environment.h"
#include "core/ErrorText.h"
#include "core/PatchNotify.h"

namespace zanth {

namespace {

using ull = unsigned long long;

// The download is polled once a second, so each download sample's measured interval is about a
// second plus the time the library calls take.
constexpr auto kVersionCheckPoll = std::chrono::milliseconds(200);
constexpr auto kDownloadPoll = std::chrono::milliseconds(1000);
constexpr auto kInstallPoll = std::chrono::milliseconds(200);
// Interval given to the idle and final download frames, so that PostDownloadInfo, which drops
// frames whose interval is zero or less, still posts them.
constexpr std::int32_t kIdleInterval = 1000;
constexpr std::size_t kHashBufferSize = 256;
constexpr std::size_t kVersionBufferSize = 256;
constexpr std::size_t kPathBufferSize = 1024;
// The byte limits that last-version texts, version texts and the patch counter are cut to.
constexpr std::size_t kLastVersionBytes = 63;
constexpr std::size_t kVersionTextBytes = 259;
constexpr std::size_t kCounterBytes = 7;

// Copies at most limit bytes and stops earlier at a terminator, so a buffer the library filled
// without one still yields a bounded string.
std::string cut(const char* text, std::size_t limit) { return std::string(text, strnlen(text, limit)); }

// Milliseconds of a free-running 32-bit tick counter.
std::uint32_t tickCount() {
    using namespace std::chrono;
    // Truncated to 32 bits; pollDownload subtracts two ticks as unsigned values, so the difference
    // stays correct across a wrap.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// "%03d/%03d" cut to 7 characters.
std::string patchCounter(int index, int count) {
    char text[32] = {};
    // Counts from one for display, so index 0 of 12 gives "001/012". Past three digits the text is
    // cut: index 999 of 1000 gives "1000/10".
    std::snprintf(text, sizeof text, "%03d/%03d", index + 1, count);
    return cut(text, kCounterBytes);
}

// True when one and a half times the download total exceeds the free bytes. A total of 1000 with
// 1400 free gives 1500 > 1400, so the run fails.
bool exceedsDiskReserve(std::uint64_t total, std::uint64_t reserve) { return 3 * total / 2 > reserve; }

}  // namespace

// State of one run shared by its steps.
struct PatchLibraryClient::Session {
    // Refers to RunUpdate's argument, which stays valid because the Session lives only inside that
    // call.
    const RunParameters& run;
    // Holds runLock_ for the run. endRun unlocks it before posting the final message, and the
    // destructor releases it if it is still owned.
    std::unique_lock<std::mutex> runLock;
    // The library session handle, -1 until initialize succeeds; endRun passes it to finalize on
    // every ending.
    int handle = -1;
    int count = 0;
    // The "001/012"-style text of the patch in progress, reused by every rest-time message of that
    // patch.
    std::string counter;
};

PatchLibraryClient::PatchLibraryClient(ClientSettings settings) : settings_(std::move(settings)) {
    DebugTrace("0\n");
}

PatchLibraryClient::~PatchLibraryClient() {
    DebugTrace("~0\n");
    // Releases the bound library when the client is destroyed.
    binding_.unload();
}

int PatchLibraryClient::LoadFunctionAddresses(const std::string& path) {
    DebugTrace("1\n");
    return binding_.load(path);
}

std::string PatchLibraryClient::gameDirectory(int type, bool variant) const {
    // A configured game directory wins; otherwise the directory is derived from the program's
    // folder, the environment type and the variant.
    if (!settings_.gameDirectory.empty()) return settings_.gameDirectory;
    return gameDirectoryFor(folderOf(settings_.programPath), type, variant);
}

std::string PatchLibraryClient::ReadGameVersion(int type, bool variant) {
    DebugTrace("2\n");
    // kBaseVersion stays when the library is unbound or the read fails, so callers always get some
    // version.
    std::string version = kBaseVersion;
    if (bound()) {
        const std::string directory = gameDirectory(type, variant);
        char buffer[kVersionBufferSize] = {};
        const int r = fn().getVersionName(directory.c_str(), kGameRepositoryKind, buffer, sizeof buffer);
        if (r == TAVOPATCH_OK) {
            version = cut(buffer, sizeof buffer - 1);
        } else if (r == TAVOPATCH_NO_VERSION_FILE) {
            DebugTrace("[Error] version file not found.[%d]\n", r);
            std::error_code ec;
            std::filesystem::create_directories(utf8Path(directory), ec);
        } else {
            DebugTrace("[Error] failed to tavoPatchGetVersionName.[%d]\n", r);
        }
    }
    // versionText_ is guarded by versionMutex_, and the returned copy is made while the lock is
    // still held.
    std::lock_guard<std::mutex> lock(versionMutex_);
    versionText_ = version;
    return versionText_;
}

void PatchLibraryClient::WriteGameVersion(const char* version, int type, bool variant) {
    DebugTrace("3\n");
    if (version == nullptr) return;
    if (!bound() || fn().setVersionName(gameDirectory(type, variant).c_str(), kGameRepositoryKind, version) !=
                        TAVOPATCH_OK)
        DebugTrace("[Error] !!!failed to tavoPatchSetVersionName\n");
    // The cached text is updated even when the library could not store the version or is unbound.
    std::lock_guard<std::mutex> lock(versionMutex_);
    versionText_ = cut(version, kVersionTextBytes);
}

// ---- figures and error text ----

void PatchLibraryClient::PushSpeed(std::uint64_t speed) {
    DebugTrace("16\n");
    DebugTrace("[Information] speed=[%llu]\n", static_cast<ull>(speed));
    // Feeds the history that GetAverageSpeed averages; runSession clears it before the first
    // patch, and updatePatch clears it once each download ends.
    speedHistory_.push(speed);
}

std::uint64_t PatchLibraryClient::GetAverageSpeed() {
    DebugTrace("17\n");
    const std::uint64_t average = speedHistory_.average();
    std::string samples;
    for (std::uint64_t s : speedHistory_.samples())
        samples += std::to_string(static_cast<long long>(s)) + "=";
    DebugTrace("[Information] all speed [%s] avg=[%llu]\n", samples.c_str(), static_cast<ull>(average));
    return average;
}

std::string PatchLibraryClient::BuildErrorText() {
    DebugTrace("4\n");
    int codes[kMaxErrorCodes] = {};
    // Without a bound library no codes are read, and composeErrorText gets a count of 0.
    const int n = bound() ? fn().getErrorCodes(codes, kMaxErrorCodes) : 0;
    return composeErrorText(codes, n);
}

// ---- posting ----

void PatchLibraryClient::post(int wParam, int value, NotifyPayload payload) {
    // With no queue set, messages are dropped.
    if (notify_ != nullptr) notify_->post(Notification{wParam, value, std::move(payload)});
}

void PatchLibraryClient::PostStatus(int status) {
    DebugTrace("10\n");
    DebugTrace("[Information] status = %d\n", status);
    // Remembered so that updatePatch can tell whether download-done was posted and whether to
    // switch back to downloading for the next patch.
    lastStatus_ = status;
    post(PATCH_NOTIFY_STATUS, status);
}

void PatchLibraryClient::PostErrorText(const std::string& text) {
    DebugTrace("11\n");
    DebugTrace("[Information] status = %s\n", text.c_str());
    // An empty text is posted without a payload, so the receiver sees a monostate rather than an
    // empty NotifyText.
    if (text.empty()) {
        post(PATCH_NOTIFY_ERROR_TEXT, 0);
    } else {
        post(PATCH_NOTIFY_ERROR_TEXT, 0, NotifyText{text});
    }
}

void PatchLibraryClient::PostErrorCode(int code) {
    DebugTrace("12\n");
    DebugTrace("[Information] errCode = %d\n", code);
    post(PATCH_NOTIFY_ERROR_CODE, code);
}

void PatchLibraryClient::PostDownloadPos(std::uint64_t done, std::uint64_t total) {
    DebugTrace("6\n");
    DebugTrace("[Information] now[%llu], max[%llu]\n", static_cast<ull>(done), static_cast<ull>(total));
    // A whole percentage rounded down: 250 of 1000 bytes gives 25. Zero done or zero total gives
    // 0, which also avoids dividing by zero.
    const int pos = (done != 0 && total != 0) ? static_cast<int>(done * 100 / total) : 0;
    DebugTrace("[Information] PostDownloadPos now[%llu], max[%llu], pos[%d]\n", static_cast<ull>(done),
               static_cast<ull>(total), pos);
    post(PATCH_NOTIFY_DOWNLOAD_POS, pos);
}

void PatchLibraryClient::PostDownloadInfo(DownloadInfo info) {
    DebugTrace("PostDownloadInfo\n");
    DebugTrace("[Information] speed = %llu, interval=[%d], Download >> restSize[%llu], totalSize[%llu]\n",
               static_cast<ull>(info.speed), info.interval, static_cast<ull>(info.doneSize),
               static_cast<ull>(info.totalSize));
    // A zero or negative interval has no measurable span, so the frame is dropped before its speed
    // enters the average.
    if (info.interval <= 0) {
        DebugTrace("[Error] PostSpeedValue error.\n");
        return;
    }
    PushSpeed(info.speed);
    // The average already includes the speed pushed just above.
    info.averageSpeed = GetAverageSpeed();
    post(PATCH_NOTIFY_DOWNLOAD_INFO, 0, info);
}

void PatchLibraryClient::PostInstallInfo(const InstallProgress& progress) {
    DebugTrace("9\n");
    DebugTrace("[Information] Install >> completed[%llu], totalSize[%llu]\n",
               static_cast<ull>(progress.completeSize), static_cast<ull>(progress.totalSize));
    StatusInfo info;
    info.completeSize = progress.completeSize;
    info.totalSize = progress.totalSize;
    post(PATCH_NOTIFY_INSTALL_INFO, 0, info);
}

void PatchLibraryClient::PostRestFileTimeAndPatchFileCount(std::uint64_t rest, const char* counter) {
    DebugTrace("PostRestFileTimeAndPatchFileCount\n");
    DebugTrace("[Information] restFileSize = %llu, PostPatchFileCount = %s\n", static_cast<ull>(rest),
               counter);
    RestTimeInfo info;
    // The average is recomputed from the history here, not taken from the last DownloadInfo.
    info.minutes = remainingMinutes(rest, GetAverageSpeed());
    // Copies at most 63 bytes into a zero-initialized array, so the last byte stays a terminator.
    std::strncpy(info.patchCount, counter, sizeof info.patchCount - 1);
    post(PATCH_NOTIFY_REST_TIME, 0, info);
}

void PatchLibraryClient::PostLastVersion(const char* version) {
    DebugTrace("13\n");
    DebugTrace("[Information] lastVer = %s\n", version);
    post(PATCH_NOTIFY_LAST_VERSION, 0, NotifyText{cut(version, kLastVersionBytes)});
}

void PatchLibraryClient::PostInstalledVersion(const char* version) {
    DebugTrace("14\n");
    DebugTrace("[Information] GetVersion = %s\n", version);
    post(PATCH_NOTIFY_VERSION, 0, NotifyText{cut(version, kVersionTextBytes)});
}

void PatchLibraryClient::postEmptyDownload() {
    // Posts a zero position and an empty info frame with the idle interval, so the page shows a
    // blank download before real figures arrive.
    PostDownloadPos(0, 0);
    DownloadInfo info;
    info.interval = kIdleInterval;
    PostDownloadInfo(info);
}

// ---- the run ----

std::string PatchLibraryClient::sessionParameter() {
    char hash[kHashBufferSize] = {};
    // A hash that cannot be read falls back to a fixed deployment value, so the session can still
    // be opened.
    if (fn().getFileHashString(settings_.programPath.c_str(), hash, sizeof hash) != TAVOPATCH_OK) {
        DebugTrace("!!!failed to patchGetFileHashString\n");
        return deployment::kBootFallbackHash;
    }
    return cut(hash, sizeof hash - 1);
}

int PatchLibraryClient::RunUpdate(const RunParameters& run, bool lowerStopFlag) {
    DebugTrace("15\n");
    DebugTrace(
        "[Information] tvPatchVersionCheckServer[%s],tvPatchVersionCheckServerPort[%d],"
        "tvPatchVersionCheckScheme[%s],tvPatchReposName[%s],tvPatchCurrentVersionName[%s],"
        "tvPatchInstallDir[%s],tvPatchDownloadDir[%s],platform[%s]\n",
        run.server.c_str(), kVersionCheckPort, run.scheme.c_str(), run.repository.c_str(),
        run.currentVersion.c_str(), run.installDirectory.c_str(), run.downloadDirectory.c_str(),
        run.platform.c_str());
    DebugTrace("[Information] ------------------- game update start --------------------------\n");

    // Constructing the lock blocks until any earlier run has released runLock_, so two runs on one
    // client never overlap.
    Session s{run, std::unique_lock<std::mutex>(runLock_), -1, 0, {}};
    // The flag is left as it is when the starter already called armStop, so a requestStop made
    // between armStop and this point still cancels the run.
    if (lowerStopFlag) stopRequested_.store(false);

    const std::string diskPath =
        settings_.diskCheckPath.empty() ? folderOf(settings_.programPath) : settings_.diskCheckPath;
    // Without a disk-space function both figures stay zero, and a zero reserve turns the disk test
    // off.
    const DiskSpace disk = settings_.diskSpace ? settings_.diskSpace(diskPath) : DiskSpace{};
    driveTotal_ = disk.total;
    // The free bytes become the reserve that pollDownload tests once.
    diskReserve_ = disk.free;

    PostStatus(kStatusRunBegan);
    // Refreshes versionText_ before the session opens; the result here is only traced.
    const std::string installed = ReadGameVersion(run.environmentType, run.environmentVariant);
    DebugTrace("[Information] patchVersion=%s\n", installed.c_str());

    const Ending ending = runSession(s);
    return endRun(ending, s);
}

PatchLibraryClient::Ending PatchLibraryClient::runSession(Session& s) {
    const RunParameters& run = s.run;
    const std::string parameter = sessionParameter();
    DebugTrace("Hash = %s\n", parameter.c_str());

    // A negative handle is a failure. The handle is published in sessionHandle_ only after it is
    // known to be valid, and the cancel calls read it from there.
    s.handle = fn().initialize(kGameRepositoryKind, parameter.c_str());
    if (s.handle < 0) {
        DebugTrace("[Information] !!! failed to tavoPatchInitialize [%d] \n", s.handle);
        return Ending::Fail;
    }
    const int h = s.handle;
    sessionHandle_.store(h);
    PostStatus(kStatusSessionOpen);
    DebugTrace(
        "[Information] handle=%d, checkserver=%s, Port=%d,Scheme=%s, platform=%s, "
        "tvPatchReposName=%s, tvPatchCurrentVersionName=%s\n",
        h, run.server.c_str(), kVersionCheckPort, run.scheme.c_str(), run.platform.c_str(),
        run.repository.c_str(), run.currentVersion.c_str());

    int r = fn().versionCheckStart(h, run.server.c_str(), kVersionCheckPort, run.scheme.c_str(),
                                   run.platform.c_str(), run.repository.c_str(), run.currentVersion.c_str());
    if (r != TAVOPATCH_OK) {
        DebugTrace("[Information] !!! failed to tavoPatchVersionCheckStart errCode[%d] \n", r);
        return Ending::Fail;
    }
    // Polls until the check settles; a stop request cancels the check and ends the run as
    // cancelled, not failed.
    while (fn().versionCheckIsBusy(h) != 0) {
        if (stopRequested_.load()) {
            DebugTrace("[Information] cancel to tavoPatchVersionCheckIsBusy=>tavoPatchVersionCheckCancel.\n");
            fn().versionCheckCancel(sessionHandle_.load());
            return Ending::Cancel;
        }
        std::this_thread::sleep_for(kVersionCheckPoll);
    }
    r = fn().versionCheckGetResponse(h);
    if (r != TAVOPATCH_OK) {
        // A failed response while a stop is requested is reported as a cancel rather than an
        // error.
        if (stopRequested_.load()) {
            DebugTrace("[Information] cancel to tavoPatchVersionCheckGetResponse. \n");
            return Ending::Cancel;
        }
        DebugTrace("[Information] !!!failed to tavoPatchVersionCheckGetResponse, errCode[%d]\n", r);
        return Ending::Fail;
    }

    s.count = fn().getNumOfPatch(h);
    if (s.count < 0) {
        DebugTrace("[Information] !!!failed to tavoPatchGetNumOfPatch \n");
        return Ending::Fail;
    }
    DebugTrace("[Information] num of patch =%d\n", s.count);
    PostStatus(kStatusDownloading);

    // Drops the speeds of any earlier run and shows an empty download before the first patch.
    speedHistory_.clear();
    postEmptyDownload();

    std::string lastVersion;
    // With no patches, the installed version is also the last version; otherwise the last
    // element's version is the one the run will end at.
    if (s.count < 1) {
        lastVersion =
            cut(ReadGameVersion(run.environmentType, run.environmentVariant).c_str(), kLastVersionBytes);
    } else {
        PatchElement last{};
        if (fn().getPatchElement(h, &last, s.count - 1) != TAVOPATCH_OK) {
            DebugTrace("[Information] !!!failed to tavoPatchGetPatchElement [%d]\n", s.count - 1);
            return Ending::Fail;
        }
        lastVersion = cut(last.version, kLastVersionBytes);
    }
    PostLastVersion(lastVersion.c_str());

    for (int i = 0; i < s.count; ++i) {
        const Ending ending = updatePatch(s, i);
        // Cancel or Fail on any patch ends the loop, and later patches are not touched.
        if (ending != Ending::Finish) return ending;
    }
    return Ending::Finish;
}

// Download and installation of patch index; Finish means "go on".
PatchLibraryClient::Ending PatchLibraryClient::updatePatch(Session& s, int index) {
    const int h = s.handle;
    DebugTrace("[Information] DOWNLOADING: disk full, pos= 1, TotalBytes[%llu], freebytes.quadpart[%llu]\n",
               static_cast<ull>(driveTotal_), static_cast<ull>(diskReserve_));
    PatchElement element{};
    if (fn().getPatchElement(h, &element, index) != TAVOPATCH_OK) {
        DebugTrace("[Information] !!!failed to tavoPatchGetPatchElement [%d]\n", index);
        return Ending::Fail;
    }
    DebugTrace(
        "[Information] DOWNLOADING: tavoPatchGetPatchElement patchSize[%llu], hashBlockSize[%llu]，"
        "installFileSize[%llu]\n",
        static_cast<ull>(element.patchSize), static_cast<ull>(element.hashBlockSize),
        static_cast<ull>(element.installFileSize));

    s.counter = patchCounter(index, s.count);
    PostRestFileTimeAndPatchFileCount(0, s.counter.c_str());
    postEmptyDownload();
    // If the previous patch posted download-done, the status goes back to downloading for this
    // patch; on the first patch it is already downloading.
    if (lastStatus_ == kStatusDownloadDone) PostStatus(kStatusDownloading);

    const std::string& downloadDir = s.run.downloadDirectory;
    DebugTrace(
        "[Information] Downloading... patchElement.version[%s] patchIndex[%d], numOfPatch[%d], "
        "patchElement.url[%s],tvPatchDownloadDir[%s].\n",
        element.version, index, s.count, element.url, downloadDir.c_str());
    const int r = fn().downloadStart(h, &element, downloadDir.c_str());
    if (r != TAVOPATCH_OK) {
        // Only a bad download directory or bad UTF-8 is posted as a code; other failures reach the
        // page only through the error text that endRun builds.
        if (r == TAVOPATCH_BAD_DOWNLOAD_DIR || r == TAVOPATCH_BAD_UTF8) {
            PostErrorCode(r);
        } else {
            DebugTrace("[Information] !!!failed to tavoPatchDownloadStart errCode[%d]\n", r);
        }
        return Ending::Fail;
    }

    DownloadProgress progress{};
    const Ending polled = pollDownload(s, progress);
    if (polled != Ending::Finish) return polled;
    DebugTrace(
        "[Information] DOWNLOADING: downloadProgress.already[%llu] downloadProgress.size[%llu]"
        "/downloadProgress.total[%llu](finished)\n",
        static_cast<ull>(progress.already), static_cast<ull>(progress.size),
        static_cast<ull>(progress.total));

    // When the download is no longer busy and download-done has not been posted yet, one last
    // frame is posted: final figures, a cleared history, the idle interval, then download-done.
    if (lastStatus_ == kStatusDownloading && fn().downloadIsBusy(h, &progress) == 0) {
        speedHistory_.clear();
        // The already part counts bytes from an earlier transfer, so already 400, size 600 and
        // total 600 give 1000 of 1000.
        const std::uint64_t done = progress.already + progress.size;
        const std::uint64_t total = progress.already + progress.total;
        PostDownloadPos(done, total);
        PostRestFileTimeAndPatchFileCount(0, s.counter.c_str());
        DownloadInfo info;
        info.doneSize = done;
        info.totalSize = total;
        info.interval = kIdleInterval;
        PostDownloadInfo(info);
        PostStatus(kStatusDownloadDone);
    }

    char patchFile[kPathBufferSize] = {};
    const int response = fn().downloadGetResponse(h, patchFile, static_cast<int>(sizeof patchFile));
    if (response != TAVOPATCH_OK) {
        if (stopRequested_.load()) {
            DebugTrace("[Information] !!!cancel to tavoPatchDownloadGetResponse\n");
            return Ending::Cancel;
        }
        DebugTrace("[Information] !!!failed to tavoPatchDownloadGetResponse errCode[%d]\n", response);
        return Ending::Fail;
    }
    // Terminates the path even if the library filled the whole buffer.
    patchFile[sizeof patchFile - 1] = '\0';
    DebugTrace(
        "[Information] Installing...  patchElement.version[%s], patchIndex[%d]/numOfPatch[%d], "
        "patchFilePath[%s]\n",
        element.version, index, s.count, patchFile);
    return installPatch(s, element, patchFile);
}

PatchLibraryClient::Ending PatchLibraryClient::pollDownload(Session& s, DownloadProgress& progress) {
    const int h = s.handle;
    std::uint32_t lastTick = tickCount();
    std::uint64_t prevSize = 0;
    DebugTrace("[TRACET] Downloading... tavoPatchDownloadIsBusy.tvPatchDownloadDir[%s].\n",
               s.run.downloadDirectory.c_str());
    // A download that is finished at the first query returns at once, without posting any frame.
    if (fn().downloadIsBusy(h, &progress) == 0) return Ending::Finish;
    do {
        DebugTrace(
            "[Information] DOWNLOADING: disk full, pos= 1, downloadProgress.[%llu] downloadProgress.size"
            "[%llu]/downloadProgress.total[%llu], freebytes.quadpart[%llu]\n",
            static_cast<ull>(progress.already), static_cast<ull>(progress.size),
            static_cast<ull>(progress.total), static_cast<ull>(diskReserve_));
        // Samples without a known total post nothing, but the stop check below still runs.
        if (progress.total == 0) {
            DebugTrace("[Information] DOWNLOADING:downloadProgress.total[%llu] <= 0, \n",
                       static_cast<ull>(progress.total));
        } else {
            // The disk test is made on the first sample of the run only.
            if (diskReserve_ != 0 && exceedsDiskReserve(progress.total, diskReserve_)) {
                PostErrorCode(tavo::kErrorCodeDiskSpace);
                return Ending::Fail;
            }
            // Zeroing the reserve is what turns the test off for every later sample and patch of
            // the run.
            diskReserve_ = 0;
            // Queries again so the posted figures follow the disk test.
            fn().downloadIsBusy(h, &progress);
            const std::uint64_t done = progress.already + progress.size;
            const std::uint64_t total = progress.already + progress.total;
            PostDownloadPos(done, total);

            const std::uint32_t now = tickCount();
            // The unsigned difference survives a tick wrap; the signed cast lets a non-positive
            // interval yield no speed.
            const auto interval = static_cast<std::int32_t>(now - lastTick);
            // A counter that went back (a restarted transfer) gives no speed
            // rather than a wrapped-around one.
            const std::uint64_t received = progress.size >= prevSize ? progress.size - prevSize : 0;
            DownloadInfo info;
            info.doneSize = done;
            info.totalSize = total;
            info.interval = interval;
            // Bytes per second: 512000 bytes received over 1000 ms gives 512000.
            info.speed = interval > 0 ? received * 1000 / static_cast<std::uint64_t>(interval) : 0;
            PostDownloadInfo(info);
            lastTick = now;
            prevSize = progress.size;
            // The rest is clamped at zero if size passes total.
            const std::uint64_t rest = progress.total >= progress.size ? progress.total - progress.size : 0;
            PostRestFileTimeAndPatchFileCount(rest, s.counter.c_str());
            DebugTrace(
                "[Information] DOWNLOADING: downloadProgress.already[%llu] downloadProgress.size[%llu]"
                "/downloadProgress.total[%llu]\n",
                static_cast<ull>(progress.already), static_cast<ull>(progress.size),
                static_cast<ull>(progress.total));
        }
        if (stopRequested_.load()) {
            DebugTrace("[Information] cancel to tavoPatchDownloadIsBusy. \n");
            // Cancels through the shared handle and returns without polling further.
            fn().downloadCancel(sessionHandle_.load());
            return Ending::Cancel;
        }
        std::this_thread::sleep_for(kDownloadPoll);
    } while (fn().downloadIsBusy(h, &progress) != 0);
    return Ending::Finish;
}

PatchLibraryClient::Ending PatchLibraryClient::installPatch(Session& s, const PatchElement& element,
                                                            const char* patchFile) {
    // A cancel that came while the download was ending must not start
    // rewriting the game files.
    if (stopRequested_.load()) {
        DebugTrace("[Information] !!!cancel before tavoPatchInstallStart\n");
        return Ending::Cancel;
    }
    const int h = s.handle;
    // Installs the downloaded file into the run's install directory.
    const int r = fn().installStart(h, s.run.installDirectory.c_str(), patchFile);
    if (r != TAVOPATCH_OK) {
        if (r == TAVOPATCH_BAD_UTF8) PostErrorCode(r);
        DebugTrace("[Information] !!!failed to tavoPatchInstallStart [%d]\n", r);
        return Ending::Fail;
    }
    InstallProgress progress{};
    while (fn().installIsBusy(h, &progress) != 0) {
        // Progress frames are posted only once the library reports a total.
        if (progress.totalSize != 0) {
            PostInstallInfo(progress);
            DebugTrace(
                "[Information] INSTALLING: "
                "installProgress.completeSize[%llu]/installProgress.totalSize[%llu]\n",
                static_cast<ull>(progress.completeSize), static_cast<ull>(progress.totalSize));
        }
        if (stopRequested_.load()) {
            DebugTrace("[Information] !!!cancel to tavoPatchInstallIsBusy\n");
            fn().installCancel(sessionHandle_.load());
            return Ending::Cancel;
        }
        std::this_thread::sleep_for(kInstallPoll);
    }
    if (fn().installGetResponse(h) != TAVOPATCH_OK) {
        // As with the version check, a failed response while a stop is requested counts as a
        // cancel.
        if (stopRequested_.load()) {
            DebugTrace("[Information] !!!cancel to tavoPatchInstallGetResponse\n");
            return Ending::Cancel;
        }
        DebugTrace("[Information] !!!failed to tavoPatchInstallGetResponse\n");
        return Ending::Fail;
    }
    DebugTrace("[Information] INSTALLING: %llu/%llu(finished)\n", static_cast<ull>(progress.completeSize),
               static_cast<ull>(progress.totalSize));
    // Posts the figures of the last poll as the final frame, then the installed version of this
    // element.
    PostInstallInfo(progress);
    // Cut to the element's array size minus one, in case the version is not terminated.
    PostInstalledVersion(cut(element.version, sizeof element.version - 1).c_str());
    return Ending::Finish;
}

// The three endings. Each releases the run lock, forgets the session and
// raises the stop flag before its last message is posted.
int PatchLibraryClient::endRun(Ending ending, Session& s) {
    // Finish and Cancel end cleanly only if finalize succeeds; a failed finalize falls through to
    // the error ending below.
    if (ending == Ending::Finish || ending == Ending::Cancel) {
        const bool cancelled = ending == Ending::Cancel;
        if (cancelled) DebugTrace("[Information] CANCEL_LABEL\n");
        const int r = fn().finalize(s.handle);
        if (r == TAVOPATCH_OK) {
            sessionHandle_.store(-1);
            // The raised flag is the value the client starts with, so the client returns to its
            // idle state.
            stopRequested_.store(true);
            // Unlocking before the post lets a new RunUpdate started in response to this message
            // take the lock at once.
            s.runLock.unlock();
            PostStatus(cancelled ? kStatusCancelled : kStatusFinished);
            return 0;
        }
        if (cancelled) {
            DebugTrace("[Information] !!!failed to tavoPatchFinalize\n");
        } else {
            DebugTrace("[Information] !!!failed to tavoPatchFinalize, errCode[%d]\n", r);
        }
    }
    const std::string text = BuildErrorText();
    DebugTrace("[Information] ERROR_LABEL, errorMsg[%s]\n", text.c_str());
    // Finalize is called again on this path, even right after it failed above, and its result is
    // ignored.
    fn().finalize(s.handle);
    sessionHandle_.store(-1);
    stopRequested_.store(true);
    s.runLock.unlock();
    // Posts the built error text, or a payload-free error message when the text is empty, and the
    // run returns -1.
    PostErrorText(text);
    return -1;
}

}  // namespace zanth
