// The messages shown when the download folder or the unattended result folder
// cannot be created, by the Windows error number of the failure.
#pragma once

#include <string>

namespace zanth {

inline constexpr char kDownloadFolderErrorSuffix[] = "\nErrorCode:1013";
inline constexpr char kResultFolderErrorSuffix[] = "\nErrorCode:9001";

std::string downloadFolderMessage(unsigned code);
std::string resultFolderMessage(unsigned code);

}  // namespace zanth
