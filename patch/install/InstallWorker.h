// The installation of one patch file as a session drives it: start, poll the
// counters, cancel, then take the outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tavo {

// Bytes of the patch file worked through, of all of them.
struct InstallCounters {
    uint64_t completeSize = 0;
    uint64_t totalSize = 0;
};

class InstallWorker {
public:
    virtual ~InstallWorker() = default;
    virtual bool start(const std::string& patchPath, const std::string& installDirectory) = 0;
    virtual bool isBusy() = 0;
    virtual InstallCounters progress() = 0;
    virtual void cancel() = 0;
    virtual bool getResponse() = 0;
};

std::unique_ptr<InstallWorker> createInstallWorker();

}  // namespace tavo
