// The files mapped into the process that may be modules: each starts with a
// mapping at file offset 0 and spans the directly following mappings of the
// same file. Fixed capacity, filled from a maps reading: signal-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crash/ProcessMaps.h"

namespace zanth {

inline constexpr std::size_t kMaxBuildIdBytes = 64;

struct ModuleEntry {
    std::uint64_t base = 0;  // start of the offset-0 mapping
    std::uint64_t end = 0;   // end of the module's last mapping
    std::uint64_t inode = 0;
    std::uint32_t pathOffset = 0;  // into the table's path text
    std::uint32_t pathLength = 0;
    std::uint8_t buildId[kMaxBuildIdBytes] = {};
    std::uint32_t buildIdLength = 0;
};

class ModuleTable final : public MappingVisitor {
public:
    static constexpr std::size_t kMaxModules = 1024;
    static constexpr std::size_t kPathBytes = 256 * 1024;

    void clear();
    void visit(const Mapping& mapping) override;

    std::size_t size() const { return count_; }
    ModuleEntry& operator[](std::size_t i) { return entries_[i]; }
    const ModuleEntry& operator[](std::size_t i) const { return entries_[i]; }
    const char* pathOf(const ModuleEntry& entry) const { return paths_.data() + entry.pathOffset; }
    // Modules left out because the table or its path text was full.
    std::size_t dropped() const { return dropped_; }

    // Keeps only the entries for which keep(entry) holds, in order.
    template <typename Predicate>
    void retainIf(Predicate keep) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i)
            if (keep(entries_[i])) entries_[kept++] = entries_[i];
        count_ = kept;
    }

private:
    bool continuesOpenModule(const Mapping& mapping) const;

    std::array<ModuleEntry, kMaxModules> entries_;
    std::array<char, kPathBytes> paths_;
    std::size_t count_ = 0;
    std::size_t pathUsed_ = 0;
    std::size_t dropped_ = 0;
    bool open_ = false;  // the last entry may still grow
};

}  // namespace zanth
