// Where the Documents folder is: the XDG documents folder, else ~/Documents.
#include <gtest/gtest.h>

#include "core/DocumentsFolder.h"
#include "support/TempDir.h"

using namespace zanth;

// The XDG_DOCUMENTS_DIR value wins even when a user-dirs file exists. A leading $HOME is replaced
// by the home path and a trailing slash is dropped. A relative value in user-dirs.dirs, a file
// without the key, or no file at all falls back to home/Documents. Without XDG_CONFIG_HOME, the
// file is looked for in home/.config.
TEST(DocumentsFolder, XdgFolderThenUserDirsFileThenHomeDocuments) {
    tavotest::TempDir home;
    const std::string configHome = home / "config";
    struct Case {
        const char* name;
        const char* variable;  // XDG_DOCUMENTS_DIR
        const char* userDirs;  // content of user-dirs.dirs; null: no file
        bool configHomeSet;    // XDG_CONFIG_HOME, else ~/.config
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"variable", "/srv/docs", "XDG_DOCUMENTS_DIR=\"$HOME/Ignored\"\n", true, "/srv/docs"},
        {"variable below home", "$HOME/Dokumente/", nullptr, true, home / "Dokumente"},
        {"user-dirs below home", nullptr,
         "# written by "
         "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         true, home / "Dokumente"},
        {"user-dirs absolute", nullptr, "XDG_DOCUMENTS_DIR=\"/data/my docs\"\n", true, "/data/my docs"},
        {"user-dirs relative is invalid", nullptr, "XDG_DOCUMENTS_DIR=\"Dokumente\"\n", true,
         home / "Documents"},
        {"user-dirs without the key", nullptr, "XDG_MUSIC_DIR=\"$HOME/Music\"\n", true, home / "Documents"},
        {"no user-dirs file", nullptr, nullptr, true, home / "Documents"},
        {"default config home", nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Belge\"\n", false, home / "Belge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.configHomeSet ? configHome : home / ".config";
        // Both possible user-dirs files are removed before each case, so no file from an earlier
        // case is read.
        std::remove((configHome + "/user-dirs.dirs").c_str());
        std::remove((home / ".config/user-dirs.dirs").c_str());
        if (c.userDirs != nullptr) tavotest::writeFile(folder + "/user-dirs.dirs", c.userDirs);
        EXPECT_EQ(documentsFolderFrom(c.variable, home.path().c_str(),
                                      c.configHomeSet ? configHome.c_str() : nullptr),
                  c.expected);
    }
    // With no variable, no home and no config folder there is no answer, so the result is empty.
    EXPECT_EQ(documentsFolderFrom(nullptr, nullptr, nullptr), "");
    // Appends the game's own subfolder. An empty Documents folder gives an empty result instead of
    // a path relative to the current folder.
    EXPECT_EQ(gameDocumentsFolder("/h/Documents"), "/h/Documents/My Games/ZANTH - KOREA");
    EXPECT_EQ(gameDocumentsFolder(""), "");
}
