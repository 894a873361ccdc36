// The process's limit of open files bounds the connections the service can
// hold: each needs its socket and, while it sends a patch, the patch file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zanth::tools {

constexpr std::size_t kFilesPerConnection = 2;
constexpr std::size_t kReservedFiles = 32;  // standard streams, listener, wake pipe, manifest and spares

// Raises the soft limit to the hard one where it is lower; returns the limit
// then in force.
uint64_t raiseOpenFileLimit();

// The connections a limit of `openFiles` can serve.
std::size_t connectionsWithin(uint64_t openFiles);

}  // namespace zanth::tools
