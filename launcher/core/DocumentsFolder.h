// The user's Documents folder, where the game keeps its configuration file and
// the launcher its downloads: the user's Documents known folder on Windows;
// on Linux the XDG documents folder, else ~/Documents.
#pragma once

#include <string>

namespace zanth {

// "My Games/ZANTH - KOREA" below the Documents folder; empty when the
// Documents folder is unknown.
std::string gameDocumentsFolder(const std::string& documents);

// Windows: the Documents known folder. Linux, from the environment:
// XDG_DOCUMENTS_DIR, then XDG_DOCUMENTS_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), then $HOME/Documents.
// Empty when there is no home folder either.
std::string documentsFolder();

// The Linux lookup on given values (null for an unset variable).
std::string documentsFolderFrom(const char* xdgDocumentsDir, const char* home, const char* xdgConfigHome);

}  // namespace zanth
