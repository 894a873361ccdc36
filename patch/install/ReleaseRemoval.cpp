#include "ReleaseRemoval.h"

#include "platform/ErrorStack.h"
#include "platform/PathText.h"

namespace tavo {

namespace {

constexpr int kDeleteRetries = 10;
const char* const kVersionSuffix = ".ver";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ReleaseRemoval::ReleaseRemoval(const ConfinedRoot& root, const std::string& release, uint16_t expansionId,
                               unsigned retryDelayMs)
    : root_(root),
      release_(release),
      releaseText_(toSystemPath(release)),
      expansionId_(expansionId),
      releaseName_(expansionId == 0 ? "zanth" : "ex" + std::to_string(expansionId)),
      retryDelayMs_(retryDelayMs) {}

// The release directory itself may be a link that stays in the installation.
bool ReleaseRemoval::run() {
    root_.walkDirectory(release_, *this, true);
    return failures_ == 0;
}

// Below the installation itself an entry's path is read whole; below a named
// directory it keeps the separator after the name.
std::string ReleaseRemoval::relativeOf(const std::string& path) const {
    std::string rel = path.size() > releaseText_.size() ? path.substr(releaseText_.size()) : std::string();
    normalizeSeparators(rel, '/');
    return rel;
}

// "ex1" as a prefix also covers "ex10" and beyond, as the patches expect.
bool ReleaseRemoval::inScope(const std::string& dir) const {
    if (expansionId_ == 0) return !startsWith(dir, "tvpack/ex") && !startsWith(dir, "movie/ex");
    return startsWith(dir, "tvpack/" + releaseName_) || startsWith(dir, "movie/" + releaseName_);
}

bool ReleaseRemoval::onFile(const std::string& path, uint32_t& count) {
    ++count;
    const std::string rel = relativeOf(path);
    const std::size_t slash = rel.rfind('/');
    const std::string dir = slash == std::string::npos ? rel : rel.substr(0, slash);
    if (!inScope(dir) || endsWith(rel, kVersionSuffix)) return true;
    if (root_.deleteFile(path, false, kDeleteRetries, retryDelayMs_)) return true;
    ++failures_;
    lastFailure_ = root_.fullPath(path);
    normalizeSeparators(lastFailure_, '/');
    return false;
}

bool ReleaseRemoval::onDirectory(const std::string& path, uint32_t& count) {
    ++count;
    const std::string rel = relativeOf(path);
    if (rel == "tvpack" || rel == "movie") {
        root_.walkDirectory(path, *this);
    } else if (inScope(rel)) {
        root_.walkDirectory(path, *this);
        root_.removeDirectory(path);  // a folder that is not empty stays
    }
    clearErrors();
    return true;
}

}  // namespace tavo
