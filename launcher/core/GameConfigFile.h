// The game's configuration file "ZANTH.cfg" as far as the launcher touches it:
// the ScreenMode line of the "<Display Settings>" section, and the minimal
// file written when there is none. Lines end in CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zanth {

inline constexpr char kConfigFileName[] = "ZANTH.cfg";
// Far above any real configuration file; a larger file is never rewritten.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{4} << 20;

struct ScreenModeRead {
    enum class Outcome { NotOpened, Read, Failed };
    Outcome outcome = Outcome::NotOpened;
    std::string value;  // text after the line's last TAB; empty when there is no such line
    int cause = 0;      // file-error cause of a failed read
};

struct ScreenModeWrite {
    enum class Outcome { Replaced, Created, Unchanged, NotOpened, Failed };
    Outcome outcome = Outcome::NotOpened;
    int cause = 0;  // file-error cause of a failed read or write
};

// A missing or unopenable file is NotOpened.
ScreenModeRead ReadScreenMode(const std::string& path);
// Replaces the whole ScreenMode line, whatever its old length, keeping every
// other byte; a file without the section or the line is left unchanged. A
// missing file is created from the template (its folder never is).
ScreenModeWrite WriteScreenMode(const std::string& path, const std::string& value);

// The 13-line file written when there is none.
std::string configTemplate(const std::string& screenMode);

// Where the ScreenMode line of the display section lies in `content`
// (without its line break).
struct LineSpan {
    bool found = false;
    std::size_t begin = 0;
    std::size_t end = 0;
};
LineSpan findScreenModeLine(std::string_view content);

}  // namespace zanth
