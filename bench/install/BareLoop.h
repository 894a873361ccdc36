// The honest limit of the format for archive data: a bare loop that reads the
// patch's chunks in order, checks each chunk's CRC-32 and writes the data of
// every "A" command at its place in the data file, with no library around it.
#pragma once

#include <string>

namespace installbench {

// Seconds for the whole loop (open to close); negative when the patch is
// malformed or a read or write fails.
double bareArchiveLoop(const std::string& patchPath, const std::string& dataFilePath);

}  // namespace installbench
