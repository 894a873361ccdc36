// The unattended update's result file "zanthclientpatch.result": one text,
// its line breaks written as CR LF as the file's Windows readers expect, and
// no line break added at the end.
#pragma once

#include <string>

namespace zanth {

inline constexpr char kResultFolderName[] = "patch";
inline constexpr char kResultFileName[] = "zanthclientpatch.result";

struct ResultWrite {
    enum class Outcome { Written, NotOpened, WriteFailed };
    Outcome outcome = Outcome::NotOpened;
    int cause = 0;  // file-error cause of a failed write
};

// Creates or truncates `path` and writes `text` into it.
ResultWrite writeResultFile(const std::string& path, const std::string& text);

// "\n" as "\r\n"; a "\r\n" already there is kept.
std::string withCrLf(const std::string& text);

}  // namespace zanth
