// Symbolic links for the Windows tests. Wine (8) reports a link of the host's
// file system as a reparse point and resolves it, but its
// CreateSymbolicLinkW makes nothing: under Wine the host's ln makes the link,
// on Windows the system call does.
#pragma once

#include <string>

namespace tavotest {

// `link` (a Windows path) names `target` (kept as given: relative or a
// Windows path), which must exist: Wine does not see a link to nothing.
// False, with the reason, when no link could be made.
bool makeSymbolicLink(const std::string& target, const std::string& link, bool directory,
                      std::string& reason);

// Removes the link itself (Wine's own removal would reach what it names, and
// the standard library's walks enter links it cannot tell from folders).
void removeSymbolicLink(const std::string& link, bool directory);

}  // namespace tavotest
