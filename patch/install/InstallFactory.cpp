/*
 * Creates the installer worker for a session: a PatchInstaller handed back through the
 * InstallWorker interface.
 */
#include "InstallWorker.h"
#include "PatchInstaller.h"

namespace tavo {

std::unique_ptr<InstallWorker> createInstallWorker() { return std::make_unique<PatchInstaller>(); }

}  // namespace tavo
