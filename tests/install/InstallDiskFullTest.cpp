// An installation on a full file system (a small tmpfs, so root only): every
// write path reports the disk-full code 10711 beneath its own codes, as the
// caller reads them back from the installer worker.
#include <gtest/gtest.h>

#include <functional>

#include "InstallFixture.h"
#include "codes/Codes.h"
#include "platform/ErrorStack.h"
#include "support/SmallTmpfs.h"

namespace installtest {
namespace {

using Codes = std::vector<int>;

constexpr std::size_t kRoom = 256 * 1024;
constexpr std::size_t kTooMuch = 2 * kRoom;

TEST(InstallDiskFull, EveryWritePathReportsTheFullDisk) {
    const std::string bytes = patternBytes(kTooMuch, 1);
    struct Case {
        const char* name;
        std::function<void(const InstallTree&, mendrel::MendrelWriter&)> prepare;
        Codes codes;
    } cases[] = {
        {"file add",
         [&](const InstallTree&, auto& w) {
             w.fileAdd("data/big.bin", 0, mendrel::encodeFileBlocks(bytes, false, false));
         },
         {tavo::kErrDiskFull, tavo::kErrShortWrite, tavo::kErrCommandF}},
        {"archive data",
         [&](const InstallTree& t, auto& w) {
             t.put("tvpack/zanth/0a0000.win32.dat0", "x");
             w.addData(0x0a, 0, 0, 0, bytes);
         },
         {tavo::kErrDiskFull, tavo::kErrShortWrite, tavo::kErrCommandA}},
        {"database copy",
         [&](const InstallTree& t, auto&) {
             t.put("tvpack/zanth/0a0000.win32.dat0", "x");
             tavotest::writeFile(t.patch("_0a0000.win32.tvdb"), bytes);
         },
         {tavo::kErrDiskFull, tavo::kErrDatabaseRefresh}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        tavotest::SmallTmpfs full(tree.installDir(), kRoom);
        if (!full.mounted()) GTEST_SKIP() << full.reason();
        auto w = startReleaseLayoutPatch();
        c.prepare(tree, w);
        const Outcome out = tree.installThreaded(tree.save(w));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.codes, c.codes);
    }
}

}  // namespace
}  // namespace installtest
