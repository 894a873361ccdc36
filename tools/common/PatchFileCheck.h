// Reads a Mendrel patch file through to its "EOF_" chunk without changing
// it: the signature, every chunk's framing and checksum, the chunk order and
// the sizes the installer insists on, and "EOF_" as the file's last chunk.
// The installer also accepts a file that stops at a chunk boundary, so a
// patch cut short there would install "successfully" with files left old;
// the publisher's tools refuse to hand such a file out.
#pragma once

#include <string>

namespace zanth::tools {

// False with `error` naming the file and the problem, chunks counted from 1
// ("FHDR"), e.g. "p.mdp: checksum of chunk 4 wrong ("TVPK" at byte 300)".
bool checkPatchFile(const std::string& path, std::string& error);

}  // namespace zanth::tools
