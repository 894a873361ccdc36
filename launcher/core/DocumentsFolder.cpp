/*
 * Joins the game folder onto a Documents path; an unknown, empty path stays empty instead of
 * becoming a relative path.
 */
#include "core/DocumentsFolder.h"

#include "core/Environment.h"

namespace zanth {

std::string gameDocumentsFolder(const std::string& documents) {
    if (documents.empty()) return {};
    return documents + "/" + kDownloadRoot;
}

}  // namespace zanth
