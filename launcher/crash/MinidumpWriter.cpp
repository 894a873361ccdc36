/*
 * Builds a minidump in one forward pass. It writes zeros where the header and directory will go,
 * appends each stream, and records that stream's Location in directory_; finally it rewrites the
 * start of the file with the finished header and directory. The maps list is read once and fanned
 * out to the module table and the stack locator, so both come from the same snapshot. Stack bytes
 * are written once, and both the thread record and the memory list point at them through
 * stackMemory_. The large working buffers come from the caller's MinidumpBuffers.
 */
#include "crash/MinidumpWriter.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "crash/CpuContext.h"
#include "crash/ElfBuildId.h"
#include "crash/MemorySource.h"
#include "crash/Utf16Text.h"

namespace zanth {

namespace {

namespace md = minidump;

// The directory's slots, in file order of the entries.
enum StreamSlot : std::size_t { kSystemInfo, kMiscInfo, kThreadList, kException, kModuleList, kMemoryList };
// Indexed by StreamSlot. The static_assert below ties its length to kStreamCount.
constexpr md::StreamType kSlotTypes[] = {
    md::kSystemInfoStream, md::kMiscInfoStream,   md::kThreadListStream,
    md::kExceptionStream,  md::kModuleListStream, md::kMemoryListStream,
};
static_assert(sizeof kSlotTypes / sizeof kSlotTypes[0] == MinidumpWriter::kStreamCount);

// The directory follows the 32-byte header. With six 12-byte entries, the first stream starts at
// 32 + 72 = 104.
constexpr std::size_t kDirectoryRva = sizeof(md::Header);
constexpr std::size_t kFirstStreamRva = kDirectoryRva + MinidumpWriter::kStreamCount * sizeof(md::Directory);
// Without a readable maps list the stack's extent is unknown: take this much
// from the stack pointer on, unreadable pages as zeros.
constexpr std::uint64_t kStackWithoutMaps = 32 * 1024;
// sizeOfImage is 32-bit, so larger module spans are clamped to this value.
constexpr std::uint64_t kMaxImageSize = 0xFFFFFFFF;

// Hands each mapping to both readers of the maps list.
class MapsFanout final : public MappingVisitor {
public:
    MapsFanout(MappingVisitor& first, MappingVisitor& second) : first_(first), second_(second) {}
    void visit(const Mapping& mapping) override {
        first_.visit(mapping);
        second_.visit(mapping);
    }

private:
    MappingVisitor& first_;
    MappingVisitor& second_;
};

// Returns false if the maps file cannot be opened or a read fails. In that case the visitor may
// already have received some mappings.
bool readMaps(MapsReader& reader, MappingVisitor& visitor) {
    const int fd = ::open(kSelfMapsPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = reader.read(fd, visitor);
    ::close(fd);
    return read;
}

// A minidump text: its byte length, the UTF-16 units and a terminator.
md::Location putString(DumpFile& file, const char16_t* units, std::size_t count) {
    const std::uint32_t start = file.position();
    const char16_t terminator = 0;
    // The prefix counts only the units' bytes, not the terminator: 3 units write 6 here, followed
    // by 8 bytes of text and terminator.
    file.put(static_cast<std::uint32_t>(count * sizeof(char16_t)));
    file.write(units, count * sizeof(char16_t));
    file.put(terminator);
    return file.locationSince(start);
}

}  // namespace

void MinidumpWriter::setStream(std::size_t slot, const md::Location& location) {
    directory_[slot].location = location;
}

MemoryRange MinidumpWriter::collectMappings(std::uint64_t stackPointer) {
    ModuleTable& modules = buffers_.modules;
    modules.clear();
    StackLocator stackLocator(stackPointer);
    MapsFanout fanout(modules, stackLocator);
    if (!readMaps(buffers_.maps, fanout)) {
        // Drops any modules added before the failure, so the list is empty rather than partial.
        modules.clear();
        MemoryRange guess;
        // Avoids wrapping below zero when the stack pointer lies within the red zone of address 0.
        guess.start = stackPointer > kRedZoneBytes ? stackPointer - kRedZoneBytes : 0;
        guess.end = guess.start + kStackWithoutMaps;
        return guess;
    }
    // Data files mapped from offset 0 (fonts, caches) are no modules.
    SelfMemory memory;
    modules.retainIf([&](const ModuleEntry& entry) { return isElfImage(memory, entry.base); });
    // Build ids are probed only on the ELF images kept above. writeModuleList omits the CodeView
    // record when the stored length is 0.
    for (std::size_t i = 0; i < modules.size(); ++i)
        modules[i].buildIdLength = static_cast<std::uint32_t>(
            readBuildId(memory, modules[i].base, modules[i].buildId, kMaxBuildIdBytes));
    return stackLocator.range();
}

void MinidumpWriter::writeSystemStreams(DumpFile& file, const CrashSignal& crash) {
    // Works on a copy, so the shared description is never modified when csdVersionRva is filled
    // in.
    md::SystemInfo info = system_.info;
    std::uint32_t start = file.position();
    // The version text is written directly after the record, so its RVA is the record's start plus
    // 56.
    info.csdVersionRva = start + static_cast<std::uint32_t>(sizeof info);
    file.put(info);
    // The stream's Location covers only the 56-byte record; the string that follows is outside it.
    setStream(kSystemInfo, file.locationSince(start));
    putString(file, system_.text, system_.textUnits);

    md::MiscInfo misc{};
    misc.sizeOfInfo = sizeof misc;
    misc.flags1 = md::kMiscInfoProcessId;
    misc.processId = crash.processId;
    start = file.position();
    file.put(misc);
    setStream(kMiscInfo, file.locationSince(start));
}

void MinidumpWriter::writeThreadStreams(DumpFile& file, const CrashSignal& crash, const MemoryRange& stack) {
    // One register record, shared by the thread and the exception.
    contextFromUcontext(*crash.context, buffers_.context);
    std::uint32_t start = file.position();
    file.put(buffers_.context);
    const md::Location context = file.locationSince(start);

    // Reset so that an empty range, or a previous write() on the same writer, leaves no stale
    // descriptor for writeMemoryList.
    stackMemory_ = md::MemoryDescriptor{};
    if (!stack.empty()) {
        stackMemory_.startOfMemoryRange = stack.start;
        start = file.position();
        file.writeMemory(stack.start, static_cast<std::size_t>(stack.end - stack.start));
        stackMemory_.memory = file.locationSince(start);
    }

    md::Thread thread{};
    thread.threadId = crash.threadId;
    thread.stack = stackMemory_;
    thread.threadContext = context;
    start = file.position();
    // The thread list holds only the crashing thread: a count of 1, then its record.
    file.put(std::uint32_t{1});
    file.put(thread);
    setStream(kThreadList, file.locationSince(start));

    md::ExceptionStream exception{};
    exception.threadId = crash.threadId;
    exception.exceptionRecord.exceptionCode = static_cast<std::uint32_t>(crash.signal);
    exception.exceptionRecord.exceptionFlags = static_cast<std::uint32_t>(crash.code);
    exception.exceptionRecord.exceptionAddress = crash.faultAddress;
    exception.threadContext = context;
    start = file.position();
    file.put(exception);
    setStream(kException, file.locationSince(start));
}

void MinidumpWriter::writeModuleList(DumpFile& file) {
    const ModuleTable& modules = buffers_.modules;
    // The names are converted into a buffer sized like a maps line, which is where each module
    // path came from.
    constexpr std::size_t kNameUnits = sizeof buffers_.nameUnits / sizeof buffers_.nameUnits[0];
    // Names and build id records first: the list points at them.
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const ModuleEntry& module = modules[i];
        const std::size_t units =
            utf8ToUtf16(modules.pathOf(module), module.pathLength, buffers_.nameUnits, kNameUnits);
        buffers_.moduleNames[i] = putString(file, buffers_.nameUnits, units);
        // Cleared first, so a module without a build id gets an empty cvRecord instead of the
        // previous module's.
        buffers_.moduleBuildIds[i] = md::Location{};
        if (module.buildIdLength == 0) continue;
        const std::uint32_t start = file.position();
        file.put(md::kCvSignatureElfBuildId);
        file.write(module.buildId, module.buildIdLength);
        buffers_.moduleBuildIds[i] = file.locationSince(start);
    }
    const std::uint32_t start = file.position();
    // The list stream is the count followed directly by the records, whose name and build-id RVAs
    // were gathered in the loop above.
    file.put(static_cast<std::uint32_t>(modules.size()));
    for (std::size_t i = 0; i < modules.size(); ++i) {
        md::Module record{};
        record.baseOfImage = modules[i].base;
        const std::uint64_t size = modules[i].end - modules[i].base;
        // A span of, say, 5 GiB is recorded as 0xFFFFFFFF.
        record.sizeOfImage = static_cast<std::uint32_t>(size > kMaxImageSize ? kMaxImageSize : size);
        record.moduleNameRva = buffers_.moduleNames[i].rva;
        record.cvRecord = buffers_.moduleBuildIds[i];
        file.put(record);
    }
    setStream(kModuleList, file.locationSince(start));
}

void MinidumpWriter::writeMemoryList(DumpFile& file) {
    const std::uint32_t start = file.position();
    // Only the stack is listed. If nothing was captured, the list is written with a count of 0.
    const std::uint32_t ranges = stackMemory_.memory.dataSize > 0 ? 1 : 0;
    file.put(ranges);
    if (ranges > 0) file.put(stackMemory_);
    setStream(kMemoryList, file.locationSince(start));
}

bool MinidumpWriter::write(int fd, const CrashSignal& crash) {
    // Without a context there are no registers and no stack pointer to dump.
    if (!kCpuContextSupported || crash.context == nullptr) return false;
    // Each slot gets its type and an empty Location up front, so a stream that ends up empty still
    // has a directory entry.
    for (std::size_t slot = 0; slot < kStreamCount; ++slot)
        directory_[slot] = md::Directory{kSlotTypes[slot], {}};

    const std::uint64_t stackPointer = stackPointerOf(*crash.context);
    const MemoryRange stack = collectMappings(stackPointer);

    DumpFile file(fd, pageSize_);
    // This space is reserved so streams can be appended in order. The directory, and so the
    // header, is complete only after the last stream.
    file.writeZeros(kFirstStreamRva);  // the header and directory, written last
    writeSystemStreams(file, crash);
    writeThreadStreams(file, crash, stack);
    writeModuleList(file);
    writeMemoryList(file);

    md::Header header{};
    header.signature = md::kSignature;
    header.version = md::kVersion;
    header.numberOfStreams = kStreamCount;
    header.streamDirectoryRva = kDirectoryRva;
    // Seconds since the epoch, truncated to 32 bits.
    header.timeDateStamp = static_cast<std::uint32_t>(crash.time);
    header.flags = md::kFlagsNormal;
    // The 104 bytes are assembled on the stack and written over the reserved zeros in one call.
    unsigned char head[kFirstStreamRva];
    std::memcpy(head, &header, sizeof header);
    std::memcpy(head + kDirectoryRva, directory_, sizeof directory_);
    file.rewriteAtStart(head, sizeof head);
    return file.ok();
}

}  // namespace zanth
