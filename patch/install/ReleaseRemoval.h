// The walk that removes one release (the base game or an expansion) below a
// directory, sparing version files and the other releases' folders. It never
// enters a link: a link in scope is removed itself.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ConfinedRoot.h"

namespace tavo {

class ReleaseRemoval : public DirectoryVisitor {
public:
    // `release` is the walked directory relative to the installation root
    // ("" for the installation itself).
    ReleaseRemoval(const ConfinedRoot& root, const std::string& release, uint16_t expansionId,
                   unsigned retryDelayMs);

    // Walks the whole release directory; false when some file could not be deleted.
    bool run();
    const std::string& lastFailure() const { return lastFailure_; }

    bool onFile(const std::string& path, uint32_t& count) override;
    bool onDirectory(const std::string& path, uint32_t& count) override;

private:
    std::string relativeOf(const std::string& path) const;
    bool inScope(const std::string& relativeDirectory) const;

    const ConfinedRoot& root_;
    std::string release_;
    // The release path as the walk writes its entries; the scope rules read
    // an entry's path with as many characters removed.
    std::string releaseText_;
    uint16_t expansionId_;
    std::string releaseName_;
    unsigned retryDelayMs_;
    uint32_t failures_ = 0;
    std::string lastFailure_;
};

}  // namespace tavo
