// The cause number a failed file operation is reported with in the launcher's
// file-error messages ("CStdioFile exception = %d"): the file-exception causes
// of the original Windows program (1 generic, 2 not found, 3 bad path,
// 4 too many open files, 5 access denied, 11 sharing violation, 13 disk full, ...).
#pragma once

namespace zanth {

inline constexpr int kFileCauseGeneric = 1;

int fileErrorCause(int errnoValue);

}  // namespace zanth
