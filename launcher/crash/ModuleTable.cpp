/*
 * Groups the maps list into module entries. A mapping of an absolute path at offset 0 opens an
 * entry. The mappings right after it with the same path and inode, at non-zero offsets and not
 * below its end, stretch the entry's end. Any other mapping closes the entry. Paths are copied
 * into one text buffer, so entries stay valid after the maps line buffer is reused.
 */
#include "crash/ModuleTable.h"

#include <cstring>

namespace zanth {

void ModuleTable::clear() {
    count_ = 0;
    pathUsed_ = 0;
    dropped_ = 0;
    open_ = false;
}

bool ModuleTable::continuesOpenModule(const Mapping& mapping) const {
    if (!open_ || count_ == 0) return false;
    const ModuleEntry& last = entries_[count_ - 1];
    // Requiring start >= last.end means an entry only grows upward.
    return mapping.offset != 0 && mapping.inode == last.inode && mapping.start >= last.end &&
           mapping.pathLength == last.pathLength &&
           std::memcmp(mapping.path, pathOf(last), last.pathLength) == 0;
}

void ModuleTable::visit(const Mapping& mapping) {
    if (continuesOpenModule(mapping)) {
        entries_[count_ - 1].end = mapping.end;
        return;
    }
    open_ = false;
    // Anonymous mappings and bracketed names such as [heap] never start a module.
    const bool fileStart = mapping.offset == 0 && mapping.pathLength > 0 && mapping.path[0] == '/';
    if (!fileStart) return;
    // The +1 is for the terminator that pathOf relies on. A module that does not fit is counted in
    // dropped_.
    if (count_ == kMaxModules || pathUsed_ + mapping.pathLength + 1 > kPathBytes) {
        ++dropped_;
        return;
    }
    ModuleEntry& entry = entries_[count_++];
    entry = ModuleEntry{};
    entry.base = mapping.start;
    entry.end = mapping.end;
    entry.inode = mapping.inode;
    entry.pathOffset = static_cast<std::uint32_t>(pathUsed_);
    entry.pathLength = static_cast<std::uint32_t>(mapping.pathLength);
    std::memcpy(paths_.data() + pathUsed_, mapping.path, mapping.pathLength);
    paths_[pathUsed_ + mapping.pathLength] = '\0';
    pathUsed_ += mapping.pathLength + 1;
    open_ = true;
}

}  // namespace zanth
