/*
 * Reads and writes the ScreenMode value in the game's configuration file, a text of "<Section>"
 * header lines followed by tab-separated key and value lines. findScreenModeLine locates
 * ScreenMode within the Display Settings section, and ReadScreenMode takes the text after that
 * line's last tab. WriteScreenMode edits an existing file in place, or creates a missing file from
 * configTemplate. Files go through raw descriptors owned by Descriptor, and results come back as
 * outcome values carrying a file-exception cause rather than as exceptions.
 */
#include "core/GameConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/DebugTrace.h"
#include "core/FileErrorCause.h"

namespace zanth {

namespace {

constexpr char kDisplaySection[] = "<Display Settings>";
constexpr char kScreenModeKey[] = "ScreenMode";
constexpr char kSectionStart = '<';
constexpr char kValueSeparator = '\t';
constexpr char kSpaces[] = " \t\r\n\v\f";
constexpr mode_t kFileMode = 0666;  // narrowed by the umask
constexpr std::size_t kReadPiece = 65536;

std::string_view trim(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(kSpaces) - first + 1);
}

// Closes the descriptor on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing reports a delayed write error.
    int release() {
        const int r = close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

enum class ReadResult { Whole, TooLarge, Failed };

// Reads to end of file, retrying on EINTR. The file is given up as too large as soon as the next
// piece would pass kMaxConfigFileBytes, leaving content holding only the pieces read so far.
ReadResult readAll(int fd, std::string& content, int& error) {
    char piece[kReadPiece];
    for (;;) {
        const ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return ReadResult::Failed;
        }
        if (n == 0) return ReadResult::Whole;
        if (content.size() + static_cast<std::size_t>(n) > kMaxConfigFileBytes) return ReadResult::TooLarge;
        content.append(piece, static_cast<std::size_t>(n));
    }
}

bool writeAllAt(int fd, std::string_view bytes, off_t offset, int& error) {
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte pwrite on a non-empty buffer is reported as EIO rather than retried, which
        // would loop forever.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

std::string screenModeLine(const std::string& value) {
    return std::string(kScreenModeKey) + kValueSeparator + value;
}

ScreenModeWrite failed(int error) { return {ScreenModeWrite::Outcome::Failed, fileErrorCause(error)}; }

ScreenModeWrite createFromTemplate(const std::string& path, const std::string& value) {
    // O_EXCL makes creation fail if the file appeared after WriteScreenMode's stat; that is
    // reported as NotOpened and the file is left alone.
    Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
    if (!file.valid()) return {ScreenModeWrite::Outcome::NotOpened, 0};
    int error = 0;
    const bool written = writeAllAt(file.get(), configTemplate(value), 0, error);
    if (written && file.release() == 0) return {ScreenModeWrite::Outcome::Created, 0};
    // The write succeeded, so the failure came from close, and errno holds close's error.
    if (written) error = errno;
    // A half-written file of ours would be taken for the game's own next time.
    unlink(path.c_str());
    return failed(error);
}

ScreenModeWrite replaceLine(const std::string& path, const std::string& value) {
    Descriptor file(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.valid()) return {ScreenModeWrite::Outcome::NotOpened, 0};
    std::string content;
    int error = 0;
    switch (readAll(file.get(), content, error)) {
        case ReadResult::Failed:
            return failed(error);
        case ReadResult::TooLarge:
            DebugTrace("[Error] %s is larger than %zu bytes: not changed\n", path.c_str(),
                       kMaxConfigFileBytes);
            return {ScreenModeWrite::Outcome::Unchanged, 0};
        case ReadResult::Whole:
            break;
    }
    const LineSpan span = findScreenModeLine(content);
    if (!span.found) return {ScreenModeWrite::Outcome::Unchanged, 0};

    const std::string line = screenModeLine(value);
    const std::size_t oldLength = span.end - span.begin;
    // Same length: only the line's bytes change. Otherwise everything after
    // the line moves, and a shorter file loses its old tail.
    const std::string rewritten = line.size() == oldLength ? line : line + content.substr(span.end);
    if (!writeAllAt(file.get(), rewritten, static_cast<off_t>(span.begin), error)) return failed(error);
    // With a 100-byte file, an old line of 12 bytes and a new one of 11, newSize is 99; truncating
    // drops the stale last byte that the shorter rewrite left behind.
    const std::size_t newSize = content.size() - oldLength + line.size();
    if (newSize < content.size() && ftruncate(file.get(), static_cast<off_t>(newSize)) != 0)
        return failed(errno);
    if (file.release() != 0) return failed(errno);
    return {ScreenModeWrite::Outcome::Replaced, 0};
}

}  // namespace

std::string configTemplate(const std::string& screenMode) {
    return "\r\n"
           "<ZANTH Config File>\r\n"
           "\r\n"
           "<Version>\r\n"
           "GuidVersion\t538050324\r\n"
           "ConfigVersion\t2\r\n"
           "Language\t6\r\n"
           "\r\n"
           "<Display Settings>\r\n" +
           screenModeLine(screenMode) +
           "\r\n"
           "\r\n"
           "<Cutscene Settings>\r\n"
           "CutsceneMovieOpening\t1\r\n";
}

LineSpan findScreenModeLine(std::string_view content) {
    bool inSection = false;
    std::size_t begin = 0;
    while (begin < content.size()) {
        // Lines split on '\n'; a trailing '\r' is kept out of the span, so a replacement keeps the
        // file's CRLF line endings.
        std::size_t next = content.find('\n', begin);
        if (next == std::string_view::npos) next = content.size();
        std::size_t end = next;
        if (end > begin && content[end - 1] == '\r') --end;
        const std::string_view line = trim(content.substr(begin, end - begin));
        if (!inSection) {
            // The header is found by substring; the header line itself is never searched for the
            // key.
            inSection = line.find(kDisplaySection) != std::string_view::npos;
        } else if (!line.empty() && line.find(kSectionStart) != std::string_view::npos) {
            break;  // the next section began
        } else if (line.find(kScreenModeKey) != std::string_view::npos) {
            // The span covers the untrimmed line, so leading indentation is replaced along with
            // the line.
            return {true, begin, end};
        }
        begin = next + 1;
    }
    return {};
}

ScreenModeRead ReadScreenMode(const std::string& path) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A missing or unreadable file gives the default ScreenModeRead, not the Read outcome.
    if (!file.valid()) return {};
    std::string content;
    int error = 0;
    // A file that is too large is not a failure here: the part read so far is still searched.
    if (readAll(file.get(), content, error) == ReadResult::Failed)
        return {ScreenModeRead::Outcome::Failed, {}, fileErrorCause(error)};
    ScreenModeRead result{ScreenModeRead::Outcome::Read, {}, 0};
    const LineSpan span = findScreenModeLine(content);
    if (span.found) {
        const std::string_view line =
            trim(std::string_view(content).substr(span.begin, span.end - span.begin));
        const std::size_t tab = line.rfind(kValueSeparator);
        // "ScreenMode\t\t2" gives "2"; a line without a tab, such as "ScreenMode 2", gives the
        // whole trimmed line.
        result.value = std::string(tab == std::string_view::npos ? line : line.substr(tab + 1));
    }
    return result;
}

ScreenModeWrite WriteScreenMode(const std::string& path, const std::string& value) {
    struct stat info {};
    // An existing file is only edited; if it has no ScreenMode line in the display section,
    // replaceLine leaves it unchanged.
    if (stat(path.c_str(), &info) == 0) return replaceLine(path, value);
    // A stat failure other than nonexistence, such as permission denied, gives NotOpened without
    // attempting to create the file.
    if (errno != ENOENT) return {ScreenModeWrite::Outcome::NotOpened, 0};
    return createFromTemplate(path, value);
}

}  // namespace zanth
