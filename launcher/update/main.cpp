// zanth-update: one update run of a game installation, driven exactly as the
// launcher drives it, with the messages shown in the terminal.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/DebugTrace.h"
#include "core/EnvironmentState.h"
#include "core/NotificationQueue.h"
#include "core/ProgramPaths.h"
#include "core/TavoPatchManager.h"
#include "core/UnattendedVariant.h"
#include "update/Renderer.h"
#include "update/UpdatePlatform.h"
#include "update/UpdateOptions.h"

using namespace zanth;

namespace {

// The process exit status. Command-line errors and setup failures, including a failed
// initialization, give 2.
enum ExitStatus { kExitFinished = 0, kExitFailed = 1, kExitSetup = 2, kExitCancelled = 3 };

// The wait on the queue times out at this interval, so the interrupt flag is checked at least this
// often even when no messages come.
constexpr auto kDrainWait = std::chrono::milliseconds(100);

// Set only by onInterrupt from the signal or console handler, and read by the loop in runUpdate;
// volatile sig_atomic_t allows that.
volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt() { g_interrupted = 1; }

std::string defaultDownloadDir(const EnvironmentRow& row) {
    return defaultDocumentsFolder() + "/" + kDownloadRoot + "/" + row.downloadFolder;
}

// State shared by handle and runUpdate. manager is set only while the manager in runUpdate exists,
// and the first exitStatus that handle sets ends the wait loop.
struct Run {
    const UpdateOptions& options;
    EnvironmentState environment;
    Renderer& out;
    NotificationQueue queue;
    TavoPatchManager* manager = nullptr;
    std::optional<int> exitStatus;
};

// What the window does with each message, for the terminal.
void handle(Run& run, const Notification& m) {
    // Rendered before the message is acted on, so the outcome is shown before the run ends.
    run.out.render(m);
    const int type = run.environment.type();
    const bool variant = run.environment.variant();
    switch (m.wParam) {
        case PATCH_NOTIFY_ERROR_TEXT:
            run.exitStatus = kExitFailed;
            break;
        case PATCH_NOTIFY_STATUS:
            if (m.value == kStatusFinished) run.exitStatus = kExitFinished;
            if (m.value == kStatusCancelled) run.exitStatus = kExitCancelled;
            if (m.value == kStatusStartFailed) run.exitStatus = kExitFailed;
            break;
        case PATCH_NOTIFY_VERSION:
            // A reached version is written to the installation, but only while a manager exists.
            if (const auto* t = std::get_if<NotifyText>(&m.payload); t != nullptr && run.manager != nullptr)
                run.manager->WriteGameVersion(t->text.c_str(), type, variant);
            break;
        default:
            break;
    }
}

// Handles the messages already queued, without waiting for more.
void drain(Run& run) {
    while (auto m = run.queue.tryNext()) handle(run, *m);
}

int runUpdate(Run& run) {
    const UpdateOptions& o = run.options;
    // An explicit option wins. Otherwise the unattended type derives it from the first IPv4
    // address, and every other type uses false.
    const bool variant = o.variant.has_value()                       ? *o.variant
                         : run.environment.type() == kUnattendedType ? variantFromAddress(firstIpv4Address())
                                                                     : false;
    // Must come before endpoints() is read, since the variant decides which endpoints are
    // selected.
    run.environment.selectEndpoints(variant);
    const Endpoints& endpoints = run.environment.endpoints();
    const std::string server = o.server.empty() ? endpoints.versionCheckServer : o.server;
    const std::string repository = o.repository.empty() ? endpoints.repository : o.repository;
    const std::string downloadDir =
        o.downloadDir.empty() ? defaultDownloadDir(run.environment.row()) : o.downloadDir;

    std::error_code ec;
    // The error_code form reports failure instead of throwing. A directory that already exists is
    // accepted, and a path that is a file fails the is_directory check.
    std::filesystem::create_directories(utf8Path(downloadDir), ec);
    if (ec || !std::filesystem::is_directory(utf8Path(downloadDir))) {
        run.out.note("setup_error", "download directory " + downloadDir +
                                        " cannot be created: " + (ec ? ec.message() : "not a directory"));
        return kExitSetup;
    }

    ClientSettings settings;
    settings.gameDirectory = o.installDir;
    // The patches land in the download folder, so that is the drive to check.
    settings.diskCheckPath = downloadDir;
    TavoPatchManager manager(settings);
    run.manager = &manager;
    if (!manager.Initialize(&run.queue)) {
        // The failure goes through the queue, so the renderer shows it like any run failure, but
        // the exit status is setup, not failed.
        run.queue.post(Notification{PATCH_NOTIFY_ERROR_TEXT, 0, NotifyText{kInitializeFailText}});
        drain(run);
        return kExitSetup;
    }
    const std::string current = o.currentVersion.empty()
                                    ? manager.ReadGameVersion(run.environment.type(), variant)
                                    : o.currentVersion;
    run.out.note("current_version", current);
    // A failed start is posted as a start-failed status, which handle maps to failed; the loop
    // then ends on its first message.
    if (!manager.StartUpdate(server, kVersionCheckPort, o.scheme, kDefaultPlatform, repository, downloadDir,
                             o.installDir, current, run.environment.type(), variant))
        run.queue.post(Notification{PATCH_NOTIFY_STATUS, kStatusStartFailed, {}});

    bool cancelled = false;
    while (!run.exitStatus) {
        // Cancels only once, however often the interrupt comes. The loop then keeps waiting for
        // the status that the cancel produces.
        if (g_interrupted && !cancelled) {
            cancelled = true;
            run.out.note("cancel", "cancelling the update");
            manager.CancelUpdate();
        }
        if (auto m = run.queue.waitNext(kDrainWait)) handle(run, *m);
    }
    manager.CancelUpdate();  // the thread has ended or is about to: wait for it
    // Messages posted while CancelUpdate waited are still shown.
    drain(run);
    // Cleared before the manager goes out of scope, so handle cannot reach it afterwards.
    run.manager = nullptr;
    return *run.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    prepareConsole();
    std::vector<std::string> words = utf8Arguments(argc, argv);
    // An argv-like array with a final null, pointing into words, which outlives the parse.
    std::vector<char*> wordPointers;
    for (std::string& word : words) wordPointers.push_back(word.data());
    wordPointers.push_back(nullptr);
    std::string error;
    const auto options = parseUpdateOptions(static_cast<int>(words.size()), wordPointers.data(), error);
    if (!options) {
        std::fprintf(stderr, "zanth-update: %s\n\n%s", error.c_str(), updateUsage());
        return kExitSetup;
    }
    if (options->help) {
        std::fputs(updateUsage(), stdout);
        return kExitFinished;
    }

    // A Renderer with two overrides: render shows each queued notification, and note shows a kind
    // and a text.
    std::unique_ptr<Renderer> renderer = options->json ? makeJsonRenderer() : makeTerminalRenderer();
    Run run{*options, {}, *renderer, {}, nullptr, std::nullopt};
    run.environment.chooseAtStart(options->type.c_str(), options->endpointsJson.c_str());
    // Comes after chooseAtStart, so an explicit trace option overrides the environment's switch.
    if (options->trace) setTraceEnabled(*options->trace);

    // Until this point, an interrupt ends the process in the default way.
    installInterruptHandler(&onInterrupt);

    try {
        // An exception from the run is reported on stderr and gives the failed status.
        return runUpdate(run);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zanth-update: %s\n", e.what());
        return kExitFailed;
    }
}
