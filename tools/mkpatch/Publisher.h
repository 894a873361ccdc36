// Publishing a built patch: copies it into a repository folder and appends
// it to the repository's manifest (created on first use).
#pragma once

#include <string>

#include "PatchLine.h"

namespace zanth::tools {

// The patch must read through to its "EOF_" chunk, and `from`, the version
// it starts at, must be where the chain ends.
// `urlGiven`: keep the line's address in the manifest (else the service
// derives it). `error` names the file and the problem.
bool publishPatch(const std::string& repo, const std::string& from, const std::string& patchFile,
                  const PatchLine& line, bool urlGiven, std::string& error);

}  // namespace zanth::tools
