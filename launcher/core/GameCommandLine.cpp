/*
 * Builds the five KEY=value words of the game command line from the endpoints, the login token and
 * the reset option; a resetConfig of 1 gives "SYS.resetConfig=1".
 */
#include "core/GameCommandLine.h"

namespace zanth {

std::vector<std::string> gameCommandLine(const Endpoints& endpoints, const std::string& token,
                                         int resetConfig) {
    return {
        "DEV.LobbyHost01=" + endpoints.lobbyHost,         "DEV.LobbyPort01=" + endpoints.lobbyPort,
        "DEV.GMServerHost=" + endpoints.gmServerHost,     "DEV.TestSID=" + token,
        "SYS.resetConfig=" + std::to_string(resetConfig),
    };
}

}  // namespace zanth
