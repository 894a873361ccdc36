// zanth-update's terminal lines: "download complete" only for a download whose
// result the run went on with, whatever the order the run posts its status in.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/PatchNotify.h"
#include "update/Renderer.h"

namespace zanth {
namespace {

// Status notifications carry no payload; only the value tells the renderer what happened.
Notification status(int value) { return Notification{PATCH_NOTIFY_STATUS, value, {}}; }

// The counter text, such as "001/002", is what the expected lines begin with; minutes is fixed at
// 1.
Notification counter(const char* text) {
    RestTimeInfo info;
    info.minutes = 1;
    std::strncpy(info.patchCount, text, sizeof info.patchCount - 1);
    return Notification{PATCH_NOTIFY_REST_TIME, 0, info};
}

Notification installed(std::uint64_t done, std::uint64_t total) {
    StatusInfo info;
    info.completeSize = done;
    info.totalSize = total;
    return Notification{PATCH_NOTIFY_INSTALL_INFO, 0, info};
}

Notification text(PatchNotify kind, const char* value) { return Notification{kind, 0, NotifyText{value}}; }

// Each case gets a new renderer, so what one case's messages leave behind cannot affect the next
// case. googletest's internal capture collects what it prints.
std::string rendered(const std::vector<Notification>& messages) {
    std::unique_ptr<Renderer> renderer = makeTerminalRenderer();
    ::testing::internal::CaptureStdout();
    for (const Notification& m : messages) renderer->render(m);
    return ::testing::internal::GetCapturedStdout();
}

TEST(TerminalRenderer, DownloadCompleteOnlyWhenTheRunWentOn) {
    struct Case {
        const char* name;
        std::vector<Notification> messages;
        // A null entry means the phrase must appear nowhere. Otherwise the whole expected text,
        // which may span two lines, must appear as a substring.
        const char* expected;  // null: no "download complete" at all
    } cases[] = {
        {"installed",
         {counter("001/002"), status(kStatusDownloading), status(kStatusDownloadDone), installed(5, 10),
          installed(10, 10), text(PATCH_NOTIFY_VERSION, "v2")},
         "001/002 download complete\n001/002 installing"},
        {"next patch's counter came first",
         {counter("001/002"), status(kStatusDownloadDone), counter("002/002"),
          text(PATCH_NOTIFY_VERSION, "v2")},
         "001/002 download complete\nversion reached: v2"},
        {"download failed",
         {counter("001/001"), status(kStatusDownloading), status(kStatusDownloadDone),
          text(PATCH_NOTIFY_ERROR_TEXT, "\n[20525][10711]")},
         nullptr},
        {"cancelled", {counter("001/001"), status(kStatusDownloadDone), status(kStatusCancelled)}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = rendered(c.messages);
        if (c.expected == nullptr) {
            EXPECT_EQ(out.find("download complete"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        }
    }
}

}  // namespace
}  // namespace zanth
