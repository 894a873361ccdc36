// A launcher without a window for tests: its state, a recording view, the
// actions behind the hooks, and a program folder and Documents folder of its
// own below a temporary folder.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "RecordingView.h"
#include "core/LauncherActions.h"
#include "core/LauncherState.h"
#include "support/TempDir.h"

namespace zanth::testing {

class TestLauncher {
public:
    // `type` and `endpoints` as the second and third command-line arguments.
    explicit TestLauncher(const char* type = "0", const char* endpoints = "-") {
        state.environment.chooseAtStart(type, endpoints);
        state.programPath = programFolder() + "/ZANTH_Launcher";
        tavotest::writeFile(state.programPath, "launcher");
        settings.documentsFolder = [this] { return documents(); };
        settings.unattendedVariant = [] { return false; };
    }

    // Built on first use, so a test can change the settings before.
    LauncherActions& actions() {
        if (!actions_) actions_.emplace(state, view, settings);
        return *actions_;
    }

    std::string programFolder() const { return dir / "launcher"; }
    std::string documents() const { return dir / "Documents"; }
    std::string gameDocuments() const { return documents() + "/My Games/ZANTH - KOREA"; }

    void notify(int wParam, int value = 0, NotifyPayload payload = {}) {
        actions().onNotification(Notification{wParam, value, std::move(payload)});
    }

    // Hands the run's queued messages to the actions, as the window's main
    // loop does, until `done` holds; false on time-out.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (auto message = state.notifications.waitNext(std::chrono::milliseconds(20)))
                actions().onNotification(std::move(*message));
        }
        return true;
    }

    bool called(const std::string& name, const std::string& argument = {}) const {
        for (const RecordingView::PageCall& call : view.pageCalls)
            if (call.name == name && call.argument == argument) return true;
        return false;
    }

    tavotest::TempDir dir;
    LauncherState state;
    RecordingView view;
    LauncherSettings settings;

private:
    std::optional<LauncherActions> actions_;
};

}  // namespace zanth::testing
