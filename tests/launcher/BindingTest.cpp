// Binding the patch library at run time, and the version file through it.
#include <gtest/gtest.h>

#include <filesystem>

#include "TraceCapture.h"
#include "core/Environment.h"
#include "core/NotificationQueue.h"
#include "core/TavoPatchManager.h"
#include "support/TempDir.h"

using namespace zanth;

// Initialize returns false for a library path that does not exist and writes that path to the
// trace.
TEST(LibraryBinding, MissingFileFailsAndTracesThePath) {
    tavotest::TempDir dir;
    TraceCapture trace;
    NotificationQueue queue;
    TavoPatchManager manager;
    EXPECT_FALSE(manager.Initialize(&queue, dir / "libtavoPatch.so"));
    EXPECT_TRUE(trace.contains("Load Patch Dll failed. dllpath=" + (dir / "libtavoPatch.so")));
    // A manager without a binding starts nothing.
    EXPECT_FALSE(manager.StartUpdate("127.0.0.1", 80, "http", "win32", "r", dir.path(), dir.path(),
                                     kBaseVersion, 0, false));
    // tryNext returning false means StartUpdate put no notification on the queue.
    EXPECT_FALSE(queue.tryNext());
}

// The binding loaded here lacks tavoPatchGetVersionName, the export named in the trace. load
// returns -1, the object stays unbound and no function pointer is kept. The same object then binds
// a complete library.
TEST(LibraryBinding, LibraryLackingOneExportIsRefused) {
    TraceCapture trace;
    LibraryBinding binding;
    EXPECT_EQ(binding.load(FAKE_LIBRARY_WITHOUT_ONE), -1);
    EXPECT_FALSE(binding.bound());
    EXPECT_EQ(binding.functions().initialize, nullptr);
    EXPECT_TRUE(
        trace.contains("load patch dll function error, Failed to Get tavoPatchGetVersionName Address"));

    EXPECT_EQ(binding.load(FAKE_LIBRARY_COMPLETE), 0);
    EXPECT_TRUE(binding.bound());
    // getVersion returning "fake" shows the second library's functions replaced the first
    // attempt's.
    EXPECT_STREQ(binding.functions().getVersion(), "fake");
}

TEST(LibraryBinding, RealLibraryBindsAllExports) {
    LibraryBinding binding;
    ASSERT_EQ(binding.load(TAVOPATCH_LIBRARY), 0);
    EXPECT_STREQ(binding.functions().getVersion(), "1.02");
    EXPECT_NE(binding.functions().getVersionName, nullptr);
}

// The program sits in dir/launcher, and the game folders are made in dir, the parent of the
// program folder.
TEST(GameVersion, ReadCreatesTheGameFolderAndFallsBackToTheBaseVersion) {
    tavotest::TempDir dir;
    ClientSettings settings;
    settings.programPath = dir / "launcher/ZANTH_Launcher";
    TavoPatchManager manager(settings);
    NotificationQueue queue;
    ASSERT_TRUE(manager.Initialize(&queue, TAVOPATCH_LIBRARY));

    // H-dash type reads from the parent of the program folder.
    EXPECT_EQ(manager.ReadGameVersion(2, true), kBaseVersion);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "game_hdash_type"));

    manager.WriteGameVersion("2016.02.01.0000.0001", 2, true);
    EXPECT_EQ(tavotest::readFile(dir / "game_hdash_type/zanthgame.ver"), "2016.02.01.0000.0001");
    EXPECT_EQ(manager.ReadGameVersion(2, true), "2016.02.01.0000.0001");
    // Type 0 without the variant uses the "game" folder, which has no file yet, so it gives the
    // base version and creates that folder.
    EXPECT_EQ(manager.ReadGameVersion(0, false), kBaseVersion);  // "game" is another folder
    EXPECT_TRUE(std::filesystem::is_directory(dir / "game"));
}
