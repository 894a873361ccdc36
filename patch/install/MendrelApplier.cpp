/*
 * Installs one patch into one installation directory by binding the reader's handlers to the
 * applier's commands, running the reader, and refreshing the archive database files afterwards.
 * The constructor normalises the installation directory's separators and binds every handler to
 * this object, so the applier must outlive its reader. apply first checks the installation
 * directory, the patch and the volume, opening installRoot_, beneath which later commands resolve
 * their paths. Data files opened by the commands are cached in dataFiles_ by their ids until
 * closeDataFiles. The directory handlers refuse paths that leave the installation and otherwise
 * ignore failures unless the root refused the path.
 */
#include "MendrelApplier.h"

#include <vector>

#include "ArchivePaths.h"
#include "ErrorSnapshot.h"
#include "codes/Codes.h"
#include "ProcessState.h"
#include "SafePath.h"
#include "platform/ErrorStack.h"
#include "platform/FileSystem.h"

namespace tavo {

namespace {

std::string patchDirectoryOf(const std::string& patchPath) {
    // Cuts at the last '/' or '\'. Example: "patches/a.bin" gives "patches"; a bare "a.bin" gives
    // ".".
    const std::size_t cut = patchPath.find_last_of("/\\");
    return cut == std::string::npos ? "." : patchPath.substr(0, cut);
}

}  // namespace

MendrelApplier::MendrelApplier(const std::string& patchPath, const std::string& installDirectory)
    : installDirectory_(installDirectory),
      installRoot_(kErrLinkLeavesInstall, ConfinedRoot::Links::StayBeneath),
      patchPath_(patchPath),
      patchDirectory_(patchDirectoryOf(patchPath)) {
    // With '/' as the only separator, joinInstallPath can append paths with '/'.
    normalizeSeparators(installDirectory_, '/');
    // The handlers capture this, so a copy of the applier would still call into the original;
    // copying is deleted.
    bindHandlers();
}

MendrelApplier::~MendrelApplier() { closeDataFiles(); }

void MendrelApplier::bindHandlers() {
    MendrelHandlers& h = reader_.handlers;
    h.onAddDirectory = [this](const std::string& name) { return addDirectory(name); };
    h.onDeleteDirectory = [this](const std::string& name) { return deleteDirectory(name); };
    // The add handler does not use the extra-progress pointer the reader passes; the delete
    // handler receives it.
    h.onAddData = [this](const CommandRecord& r, uint64_t*) { return addData(r); };
    h.onDeleteData = [this](const CommandRecord& r, uint64_t* extra) { return deleteData(r, extra); };
    h.onExpandData = [this](const CommandRecord& r) { return expandData(r); };
    h.onHeaderWrite = [this](const CommandRecord& r) { return headerWrite(r); };
    h.onFileOperation = [this](const CommandRecord& r) { return fileOperation(r); };
    h.onTargetInfo = [this](const CommandRecord& r) { return targetInfo(r); };
    // The end handler closes the add target that the "F" pieces keep open between commands.
    h.onEnd = [] {
        closeAddFileTarget();
        return 0;
    };
}

bool MendrelApplier::checkPreconditions() {
    // Starts on a clean stack, so the codes left on failure come only from these checks.
    clearErrors();
    // installRoot_ is opened here; every later command resolves its paths beneath it. A failure
    // replaces the stack with the one code.
    if (!directoryExists(installDirectory_) || !installRoot_.open(installDirectory_)) {
        resetError(kErrInstallDirectoryMissing);
        return false;
    }
    if (!fileExists(patchPath_)) {
        resetError(kErrPatchMissing);
        return false;
    }
    File patch;
    uint64_t size = 0;
    // A patch that cannot be opened, sized or has size 0 all count as empty.
    if (!patch.open(patchPath_.c_str(), "rb", 0) || !patch.size(&size) || size == 0) {
        pushError(kErrPatchEmpty);
        return false;
    }
    patch.close();
    uint32_t clusterSize = 0;
    // Cluster size and free space only have to be readable; their values are not compared with
    // anything.
    if (!getClusterSize(installDirectory_, &clusterSize)) {
        pushError(kErrClusterSize);
        return false;
    }
    uint64_t freeBytes = 0;
    if (!getFreeSpace(installDirectory_, &freeBytes)) {
        pushError(kErrFreeSpace);
        return false;
    }
    return true;
}

// Runs after the reader whatever its outcome; the reader's codes stay at the
// bottom of the stack, each failing half adds its own codes and 20560.
bool MendrelApplier::refreshDatabases(bool result) {
    // The reader's codes are saved and restored below, so they stay at the bottom whatever the
    // refresh pushes.
    ErrorSnapshot reader;
    reader.take();
    std::vector<int> removal;
    std::vector<int> installation;
    const bool removed = removeInstalledDatabases();
    // Each half's codes are copied right after it fails, before the next half runs.
    if (!removed) copyErrorsOf(removal);
    const bool installed = installPatchDatabases();
    if (!installed) copyErrorsOf(installation);
    reader.restore();
    // Removal goes before installation. Example: both fail, and the stack reads: reader codes,
    // removal codes, 20560, installation codes, 20560.
    for (const auto* failed : {removed ? nullptr : &removal, installed ? nullptr : &installation}) {
        if (failed == nullptr) continue;
        pushOldestFirst(*failed);
        pushError(kErrDatabaseRefresh);
    }
    // True only when the reader and both refresh halves succeeded.
    return result && removed && installed;
}

bool MendrelApplier::apply(std::atomic<int>* cancelWord) {
    if (!checkPreconditions()) return false;
    const bool result = reader_.apply(patchPath_, cancelWord);
    return refreshDatabases(result);
}

std::string MendrelApplier::joinInstallPath(const std::string& relative) const {
    // Avoids a doubled separator: "/inst/" plus "a" and "/inst" plus "a" both give "/inst/a".
    if (!installDirectory_.empty() && isSeparator(installDirectory_.back())) {
        return installDirectory_ + relative;
    }
    return installDirectory_ + "/" + relative;
}

File* MendrelApplier::dataFile(uint16_t mainId, uint16_t subId, uint32_t fileId) {
    // The key packs mainId into the high 16 bits and subId into the low ones. Example: main 2, sub
    // 5 gives 0x00020005, paired with fileId.
    const DataFileKey key{(uint32_t{mainId} << 16) | subId, fileId};
    const auto found = dataFiles_.find(key);
    if (found != dataFiles_.end()) return found->second.get();
    const std::string path = resolveDataFilePath(installRoot_, mainId, subId, fileId, DataFileVariant::Plain);
    // A path that cannot be resolved yields null for the caller to report.
    if (path.empty()) return nullptr;
    auto file = std::make_unique<File>();
    // An existing file opens with "r+b" so its contents stay; otherwise it is created.
    const char* mode = installRoot_.kind(path) == ConfinedRoot::Kind::File ? "r+b" : "w+b";
    if (!file->open(installRoot_, path.c_str(), mode, 0)) return nullptr;
    File* raw = file.get();
    // The map owns the file until closeDataFiles or destruction.
    dataFiles_.emplace(key, std::move(file));
    return raw;
}

void MendrelApplier::closeDataFiles() { dataFiles_.clear(); }

bool MendrelApplier::refusedWithMessage(const std::string& relative) const {
    if (!installRoot_.refused()) return false;
    setErrorMessage(joinInstallPath(relative).c_str());
    return true;
}

// A directory that cannot be made is not reported, unless the path leads out.
int MendrelApplier::addDirectory(const std::string& name) {
    if (!isContainedRelativePath(name)) {
        setErrorMessage(name.c_str());
        pushError(kErrPathOutside);
        return -1;
    }
    // Only a path that is not already a directory is created; failures other than a refusal are
    // cleared.
    if (installRoot_.kind(name) != ConfinedRoot::Kind::Directory && !installRoot_.createDirectories(name)) {
        if (refusedWithMessage(name)) return -1;
        clearErrors();
    }
    return 0;
}

// A link in the directory's place is removed itself; what it points to stays.
int MendrelApplier::deleteDirectory(const std::string& name) {
    // Unlike addDirectory, an empty name is refused as well.
    if (name.empty() || !isContainedRelativePath(name)) {
        setErrorMessage(name.c_str());
        pushError(kErrPathOutside);
        return -1;
    }
    // Failures other than a refusal are cleared and reported as success.
    if (!installRoot_.removeDirectory(name) && refusedWithMessage(name)) return -1;
    clearErrors();
    return 0;
}

}  // namespace tavo
