#include "crash/CrashReport.h"

#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace zanth {

namespace {

// The dump holds stack memory (texts the user typed, tokens): the user's own.
constexpr mode_t kDumpFileMode = 0600;

// Joins a folder ending in '/' and a name into out; false when it does not fit.
bool joinPath(const char* folder, std::size_t folderLength, const char* name, char* out,
              std::size_t capacity) {
    const std::size_t nameLength = std::strlen(name);
    if (folderLength + nameLength + 1 > capacity) return false;
    std::memcpy(out, folder, folderLength);
    std::memcpy(out + folderLength, name, nameLength + 1);
    return true;
}

}  // namespace

bool prepareCrashReserve(CrashReserve& reserve, const char* programPath, std::size_t programPathLength) {
    std::size_t folderLength = programPathLength;
    while (folderLength > 0 && programPath[folderLength - 1] != '/') --folderLength;
    if (folderLength == 0 || folderLength >= CrashReserve::kFolderBytes) return false;
    std::memcpy(reserve.folder, programPath, folderLength);
    reserve.folder[folderLength] = '\0';
    reserve.folderLength = folderLength;
    if (!joinPath(reserve.folder, folderLength, kCrashSenderFileName, reserve.senderPath,
                  sizeof reserve.senderPath))
        return false;

    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return false;
    reserve.pageSize = static_cast<std::size_t>(pageSize);
    describeSystem(reserve.system);
    return reserve.clock.prepare(static_cast<std::int64_t>(std::time(nullptr)));
}

bool reportCrash(CrashReserve& reserve, const CrashSignal& crash) {
    char name[kDumpFileNameCapacity];
    if (formatDumpFileName(reserve.clock.toLocal(crash.time), name, sizeof name) == 0) return false;
    if (!joinPath(reserve.folder, reserve.folderLength, name, reserve.dumpPath, sizeof reserve.dumpPath))
        return false;

    const int fd = ::open(reserve.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kDumpFileMode);
    if (fd < 0) return false;
    MinidumpWriter writer(reserve.buffers, reserve.system, reserve.pageSize);
    const bool written = writer.write(fd, crash);
    const bool closed = ::close(fd) == 0;
    // A partial dump helps nobody; an unsent one must not stay behind.
    if (written && closed && startCrashSender(reserve.senderPath, reserve.folder, name)) return true;
    ::unlink(reserve.dumpPath);
    return false;
}

}  // namespace zanth
