// Writes the minidump of a crashed thread into a file descriptor, from the
// signal handler: system information, the thread with its registers and
// stack, the exception, the mapped ELF modules with their build ids and the
// memory list. Signal-safe: every buffer is reserved beforehand.
#pragma once

#include <cstddef>
#include <cstdint>

#include <ucontext.h>

#include "crash/DumpFile.h"
#include "crash/MinidumpLayout.h"
#include "crash/ModuleTable.h"
#include "crash/ProcessMaps.h"
#include "crash/StackLocator.h"
#include "crash/SystemDescription.h"

namespace zanth {

struct CrashSignal {
    int signal = 0;
    int code = 0;                    // si_code
    std::uint64_t faultAddress = 0;  // si_addr where the kernel raised the signal
    const ucontext_t* context = nullptr;
    std::uint32_t threadId = 0;
    std::uint32_t processId = 0;
    std::int64_t time = 0;  // UTC seconds
};

// The writer's working memory, reserved once (it is large: keep it off the
// alternate signal stack).
struct MinidumpBuffers {
    MapsReader maps;
    ModuleTable modules;
    char16_t nameUnits[MapsReader::kLineBytes];
    minidump::ContextAmd64 context;
    minidump::Location moduleNames[ModuleTable::kMaxModules];
    minidump::Location moduleBuildIds[ModuleTable::kMaxModules];
};

class MinidumpWriter {
public:
    static constexpr std::size_t kStreamCount = 6;

    MinidumpWriter(MinidumpBuffers& buffers, const SystemDescription& system, std::size_t pageSize)
        : buffers_(buffers), system_(system), pageSize_(pageSize) {}

    // False when the dump could not be written whole.
    bool write(int fd, const CrashSignal& crash);

private:
    MemoryRange collectMappings(std::uint64_t stackPointer);
    void writeSystemStreams(DumpFile& file, const CrashSignal& crash);
    void writeThreadStreams(DumpFile& file, const CrashSignal& crash, const MemoryRange& stack);
    void writeModuleList(DumpFile& file);
    void writeMemoryList(DumpFile& file);
    void setStream(std::size_t slot, const minidump::Location& location);

    MinidumpBuffers& buffers_;
    const SystemDescription& system_;
    std::size_t pageSize_;
    minidump::Directory directory_[kStreamCount] = {};
    minidump::MemoryDescriptor stackMemory_{};
};

}  // namespace zanth
