// zanth-mkpatch's publish step: a patch that does not read through to its
// "EOF_" chunk is refused, naming the file and the problem, and nothing of it
// reaches the repository.
#include <gtest/gtest.h>

#include <string>

#include "Manifest.h"
#include "MendrelWriter.h"
#include "PatchLine.h"
#include "Publisher.h"
#include "support/TempDir.h"

namespace {

using namespace zanth::tools;

constexpr std::size_t kEmptyChunkBytes = 12;  // size, tag and checksum

TEST(MkpatchPublish, RefusesAPatchThatDoesNotReadThrough) {
    const std::string whole = mendrel::MendrelWriter().fileHeader().addDirectory("maps").end().bytes();
    const std::size_t beforeEnd = whole.size() - kEmptyChunkBytes;
    std::string wrongChecksum = whole;
    wrongChecksum[beforeEnd - 1] ^= 1;  // the last byte of chunk 2's checksum
    struct Case {
        const char* name;
        std::string bytes;
        std::string problem;  // empty: published
    };
    const Case cases[] = {
        {"whole", whole, ""},
        {"cut at a chunk boundary", whole.substr(0, beforeEnd), "ends without its EOF_ chunk"},
        {"wrong checksum", wrongChecksum, "checksum of chunk 2 wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavotest::TempDir dir;
        const std::string patch = dir / "p1.mdp", repo = dir / "repo";
        tavotest::writeFile(patch, c.bytes);
        PatchLine line;
        line.version = "1.1";
        line.url = "p1.mdp";
        line.hashBlockSize = hashBlockSizeFor(c.bytes.size());
        std::string error;
        ASSERT_TRUE(hashFileBlocks(patch, line.hashBlockSize, line.patchSize, line.hashes, error)) << error;

        const bool published = publishPatch(repo, "1.0", patch, line, false, error);
        if (c.problem.empty()) {
            EXPECT_TRUE(published) << error;
            EXPECT_TRUE(tavotest::pathExists(repo + "/p1.mdp"));
            continue;
        }
        EXPECT_FALSE(published);
        EXPECT_TRUE(error.starts_with(patch + ": ")) << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        EXPECT_FALSE(tavotest::pathExists(repo + "/p1.mdp"));
        EXPECT_FALSE(tavotest::pathExists(repo + "/" + kManifestName));
    }
}

}  // namespace
