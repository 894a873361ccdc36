// The game client's command line: the lobby and GM endpoints, the login token
// and the reset option, one word per parameter. Values are passed as they
// are: no quoting, no escaping, and a value with a space stays one word.
#pragma once

#include <string>
#include <vector>

#include "core/Environment.h"

namespace zanth {

inline constexpr char kGameProgramName[] = "zanth.exe";

std::vector<std::string> gameCommandLine(const Endpoints& endpoints, const std::string& token,
                                         int resetConfig);

}  // namespace zanth
