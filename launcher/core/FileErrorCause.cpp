/*
 * Converts an errno value to a Windows error number through win32FromErrno, then to a
 * file-exception cause by table lookup. Any Windows error missing from the table gives cause 1.
 * Write protection reports 5, like access denied, and a cross-device error reports 3, like a bad
 * path.
 */
#include "core/FileErrorCause.h"

#include "platform/OsError.h"

namespace zanth {

namespace {

struct CauseRow {
    unsigned windowsError;
    int cause;
};
constexpr CauseRow kCauses[] = {
    {tavo::kWinFileNotFound, 2},      {tavo::kWinPathNotFound, 3},  {tavo::kWinTooManyOpenFiles, 4},
    {tavo::kWinAccessDenied, 5},      {tavo::kWinInvalidHandle, 6}, {tavo::kWinWriteProtect, 5},
    {tavo::kWinSharingViolation, 11}, {tavo::kWinNotSameDevice, 3}, {tavo::kWinDiskFull, 13},
};

}  // namespace

int fileErrorCause(int errnoValue) {
    const unsigned windowsError = tavo::win32FromErrno(errnoValue);
    for (const CauseRow& row : kCauses)
        if (row.windowsError == windowsError) return row.cause;
    return kFileCauseGeneric;
}

}  // namespace zanth
