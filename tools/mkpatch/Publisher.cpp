/*
 * Adds a built patch to a repository folder and to the manifest there. If the manifest exists it
 * is loaded, and the new patch must start where the chain ends: at the last patch's version, or at
 * the base version when no patch is listed yet. Otherwise the folder is created and a new manifest
 * starts with `from` as its base and a fresh link secret. The file is copied in before the
 * manifest is saved, so a failed copy leaves the manifest unchanged.
 */
#include "Publisher.h"

#include <filesystem>

#include "Manifest.h"
#include "PatchFileCheck.h"
#include "RandomText.h"

namespace zanth::tools {

namespace fs = std::filesystem;

bool publishPatch(const std::string& repo, const std::string& from, const std::string& patchFile,
                  const PatchLine& line, bool urlGiven, std::string& error) {
    if (!checkPatchFile(patchFile, error)) return false;
    const std::string manifestPath = (fs::path(repo) / kManifestName).string();
    Manifest manifest;
    std::error_code ec;
    if (fs::exists(manifestPath, ec)) {
        if (!loadRepository(repo, manifest, error)) return false;
        const std::string last =
            manifest.patches.empty() ? manifest.baseVersion : manifest.patches.back().version;
        if (last != from) {
            error = manifestPath + ": the chain ends at '" + last + "', not at '" + from + "'";
            return false;
        }
    } else {
        fs::create_directories(repo, ec);
        manifest.baseVersion = from;
        // Only a new repository gets a secret; later publishes keep the loaded one.
        manifest.linkSecret = randomHex(24);
    }
    ManifestPatch p;
    p.version = line.version;
    p.file = fs::path(patchFile).filename().string();
    // An empty address is stored when none was given.
    p.url = urlGiven ? line.url : std::string();
    p.patchSize = line.patchSize;
    p.installFileSize = line.installFileSize;
    p.hashBlockSize = line.hashBlockSize;
    p.hashes = line.hashes;
    // Refuses an unsafe name, a file name already listed, and a version the manifest already holds
    // (a non-negative index).
    if (!isSafeFileName(p.file) || manifest.findFile(p.file) || manifest.versionIndex(p.version) >= 0) {
        error = manifestPath + ": file '" + p.file + "' or version '" + p.version + "' cannot be added";
        return false;
    }
    // A file of that name left in the folder but absent from the manifest is overwritten.
    fs::copy_file(patchFile, fs::path(repo) / p.file, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = (fs::path(repo) / p.file).string() + ": " + ec.message();
        return false;
    }
    manifest.patches.push_back(p);
    return saveManifest(manifest, manifestPath, error);
}

}  // namespace zanth::tools
