// One crash report: the dump named by the local time in the program folder,
// written whole, then handed to the crash sender; a dump that cannot be
// written whole or sent is deleted again. Everything it needs is prepared
// beforehand in a CrashReserve.
#pragma once

#include <climits>
#include <cstddef>

#include "crash/CrashSender.h"
#include "crash/DumpFileName.h"
#include "crash/LocalClock.h"
#include "crash/MinidumpWriter.h"
#include "crash/SystemDescription.h"

namespace zanth {

struct CrashReserve {
    static constexpr std::size_t kFolderBytes = PATH_MAX;

    MinidumpBuffers buffers;
    SystemDescription system;
    LocalClock clock;
    std::size_t pageSize = 0;
    char folder[kFolderBytes] = {};  // ends in '/'
    std::size_t folderLength = 0;
    char senderPath[kFolderBytes + sizeof kCrashSenderFileName] = {};
    char dumpPath[kFolderBytes + kDumpFileNameCapacity] = {};
};

// Not signal-safe: fills the reserve for a program at programPath. False
// when the folder or the time zone cannot be had.
bool prepareCrashReserve(CrashReserve& reserve, const char* programPath, std::size_t programPathLength);

// Signal-safe. Returns whether a dump was left for the sender.
bool reportCrash(CrashReserve& reserve, const CrashSignal& crash);

}  // namespace zanth
