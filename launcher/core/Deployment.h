// Deployment configuration: host names and addresses of every server
// environment, the two web roots and the certificate trusted for them. The
// values come from CMake cache variables and live in a library of their own
// (zanth_launcher_deployment in launcher/core/CMakeLists.txt), so a program or
// a test build links the set it ships with.
#pragma once

namespace zanth::deployment {

extern const char kLiveLobbyHost[];
extern const char kLiveGmHost[];
extern const char kLiveVersionCheckHost[];
extern const char kLive2LobbyHost[];
extern const char kLive2GmHost[];
extern const char kLive2VersionCheckHost[];
extern const char kCoreLobbyHost[];
extern const char kCoreGmHost[];
extern const char kCoreVersionCheckHost[];
extern const char kHTypeLobbyAddress[];
extern const char kHTypeGmAddress[];
extern const char kHTypeVersionCheckAddress[];
extern const char kHDashLobbyAddress[];
extern const char kHDashVersionCheckAddress[];
extern const char kLauncherWebRoot[];
extern const char kDevelopmentWebRoot[];
// PEM file of one certificate trusted for the web roots' hosts; empty: none.
extern const char kWebRootCertificate[];
extern const char kBootFallbackHash[];

}  // namespace zanth::deployment
