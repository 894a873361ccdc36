// The Documents folder on Linux: XDG, else the home folder's Documents.
#include "core/DocumentsFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/Environment.h"

namespace zanth {

namespace {

constexpr char kUserDirsFile[] = "user-dirs.dirs";
constexpr char kDocumentsKey[] = "XDG_DOCUMENTS_DIR";
constexpr char kHomeVariable[] = "$HOME";
constexpr char kFallbackFolder[] = "Documents";

bool hasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// "$HOME/x" and "$HOME" relative to home; any other value as it is.
std::string expandHome(std::string value, const std::string& home) {
    const std::string variable = kHomeVariable;
    // Only "$HOME" alone or followed by '/' is replaced, so "$HOMEX" stays. Trailing slashes are
    // then dropped, but a lone "/" is kept.
    if (value.compare(0, variable.size(), variable) == 0 &&
        (value.size() == variable.size() || value[variable.size()] == '/'))
        value = home + value.substr(variable.size());
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

std::string trim(const std::string& text) {
    const char* spaces = " \t\r\n";
    const std::size_t first = text.find_first_not_of(spaces);
    if (first == std::string::npos) return {};
    // Both ends lose spaces, tabs and line ends: "  a b \n" gives "a b".
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// The quoted value of the documents line; empty when the file has none.
// Only "$HOME/..." and absolute paths are valid values in this file.
std::string documentsFromUserDirs(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t equals = line.find('=');
        // Comment lines, lines without '=' and other keys are skipped; the first valid documents
        // line wins.
        if (equals == std::string::npos || trim(line.substr(0, equals)) != kDocumentsKey) continue;
        std::string value = trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash keeps the next character as it is; a trailing lone backslash is kept.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        const std::string expanded = expandHome(unescaped, home);
        // A value that is still relative after expansion is skipped, and later lines are tried.
        if (!expanded.empty() && expanded[0] == '/') return expanded;
    }
    return {};
}

std::string homeFromPasswd() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // When sysconf gives no value, a 16384-byte buffer is used instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An error, a missing entry or an empty home folder all give an empty result.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        !hasText(found->pw_dir))
        return {};
    return found->pw_dir;
}

}  // namespace

std::string documentsFolderFrom(const char* xdgDocumentsDir, const char* home, const char* xdgConfigHome) {
    const std::string homeFolder = hasText(home) ? std::string(home) : std::string();
    // The environment variable wins and is used without the absolute-path check applied to the
    // file's value.
    if (hasText(xdgDocumentsDir)) return expandHome(xdgDocumentsDir, homeFolder);
    // Without a home folder, neither the config file nor the fallback can be located.
    if (homeFolder.empty()) return {};
    const std::string configHome =
        hasText(xdgConfigHome) ? std::string(xdgConfigHome) : homeFolder + "/.config";
    std::string documents = documentsFromUserDirs(configHome + "/" + kUserDirsFile, homeFolder);
    if (!documents.empty()) return documents;
    return homeFolder + "/" + kFallbackFolder;
}

std::string documentsFolder() {
    const char* home = std::getenv("HOME");
    // The password database is read only when HOME is unset or empty. passwdHome holds that text
    // so its c_str stays valid through the call.
    const std::string passwdHome = hasText(home) ? std::string() : homeFromPasswd();
    return documentsFolderFrom(std::getenv("XDG_DOCUMENTS_DIR"), hasText(home) ? home : passwdHome.c_str(),
                               std::getenv("XDG_CONFIG_HOME"));
}

}  // namespace zanth
