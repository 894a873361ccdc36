/*
 * Maps an environment type and a variant flag onto one of five fixed rows of server hosts and
 * folders, and maps the type onto a page root, a title suffix and a trace switch. environmentRow
 * chooses the row, and endpointsOf adds the fixed lobby port and repository name to it. pageRoot,
 * windowTitle and traceSwitch look the type up in kTypes, where any unlisted type falls back to
 * kOtherType: launcher pages, no suffix, tracing on.
 */
#include "core/Environment.h"

#include "core/Deployment.h"
#include "platform/DecimalText.h"

namespace zanth {

namespace {

namespace dep = deployment;

// Indices into kRows; their order has to match the order of the rows in its initializer.
enum RowIndex { kLive, kLive2, kCore, kHType, kHDash };

constexpr EnvironmentRow kRows[] = {
    {"first live environment", dep::kLiveLobbyHost, dep::kLiveGmHost, dep::kLiveVersionCheckHost,
     "pomble_download", "game"},
    {"second live environment", dep::kLive2LobbyHost, dep::kLive2GmHost, dep::kLive2VersionCheckHost,
     "brevani_download", "game"},
    {"core test system", dep::kCoreLobbyHost, dep::kCoreGmHost, dep::kCoreVersionCheckHost, "core_download",
     "game"},
    {"H type", dep::kHTypeLobbyAddress, dep::kHTypeGmAddress, dep::kHTypeVersionCheckAddress,
     "htype_download", "game_h_type"},
    {"H-dash type", dep::kHDashLobbyAddress, dep::kCoreGmHost, dep::kHDashVersionCheckAddress,
     "hdash_type_download", "game_hdash_type"},
};

enum class PageServer { Launcher, Development };

struct TypeSettings {
    int type;
    PageServer page;
    const char* titleSuffix;
    bool trace;
};

// Type 0 is the only entry with tracing off; type 3 uses the development pages but adds no title
// suffix.
constexpr TypeSettings kTypes[] = {
    {0, PageServer::Launcher, "", false},
    {1, PageServer::Development, " [CORE-SYSTEM]", true},
    {2, PageServer::Development, " [H TYPE]", true},
    {3, PageServer::Development, "", true},
    {4, PageServer::Launcher, "", true},
};
constexpr TypeSettings kOtherType = {-1, PageServer::Launcher, "", true};

const TypeSettings& settingsOf(int type) {
    for (const TypeSettings& t : kTypes)
        if (t.type == type) return t;
    return kOtherType;
}

}  // namespace

bool Endpoints::complete() const {
    return !lobbyHost.empty() && !lobbyPort.empty() && !gmServerHost.empty() && !versionCheckServer.empty() &&
           !repository.empty();
}

// Type 1 ignores the variant, and type 2 picks H-dash when the variant is set. Every other type,
// such as 0, 3, 4 or -5, uses a live row: (7, true) gives the second live environment.
const EnvironmentRow& environmentRow(int type, bool variant) {
    switch (type) {
        case 1:
            return kRows[kCore];
        case 2:
            return kRows[variant ? kHDash : kHType];
        default:
            return kRows[variant ? kLive2 : kLive];
    }
}

Endpoints endpointsOf(const EnvironmentRow& row) {
    return Endpoints{row.lobbyHost, kLobbyPort, row.gmServerHost, row.versionCheckServer, kRepositoryName};
}

int parseEnvironmentType(const char* text) { return tavo::leadingDecimalInt(text); }

std::string pageRoot(int type) {
    return settingsOf(type).page == PageServer::Development ? dep::kDevelopmentWebRoot
                                                            : dep::kLauncherWebRoot;
}

std::string windowTitle(int type) {
    return std::string(kLauncherTitle) + " " + kLauncherVersion + settingsOf(type).titleSuffix;
}

bool traceSwitch(int type) { return settingsOf(type).trace; }

}  // namespace zanth
