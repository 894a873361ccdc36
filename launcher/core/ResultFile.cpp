/*
 * Writes a text file with its line feeds turned into CR LF. It reports whether the file could not
 * be opened, or whether writing or closing failed, with the cause mapped from errno.
 */
#include "core/ResultFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/FileErrorCause.h"

namespace zanth {

namespace {

constexpr mode_t kFileMode = 0666;  // narrowed by the umask

// Loops over partial writes and retries after EINTR. A write of 0 bytes is reported as EIO so the
// loop cannot spin forever.
bool writeAll(int fd, const std::string& bytes, int& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks at the input's previous character: "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

ResultWrite writeResultFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (fd < 0) return {ResultWrite::Outcome::NotOpened, 0};
    int error = 0;
    bool ok = writeAll(fd, withCrLf(text), error);
    // A close error counts only when every write succeeded, so the first error is the one kept.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) return {ResultWrite::Outcome::WriteFailed, fileErrorCause(error)};
    return {ResultWrite::Outcome::Written, 0};
}

}  // namespace zanth
