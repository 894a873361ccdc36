/*
 * Routes each parsed request to one of three answers, built from the manifest and the repository
 * directory. handle splits the path and chooses between the version check, the token request and
 * the file download by segment count, first segment and method, and answers 405 for any other
 * method on those routes. A version check hands out a signed unique id and, for an older version,
 * a multipart list of the newer patches. The token request needs that id back and turns a patch
 * address into a signed link with an expiry. The download checks that link and streams the file,
 * whole or as one byte range.
 */
#include "PatchService.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "ByteRange.h"
#include "PatchLine.h"
#include "RandomText.h"
#include "SignedLink.h"
#include "platform/SharedNames.h"

namespace zanth::tools {

namespace {

constexpr std::size_t kBoundaryBytes = 12;
constexpr std::size_t kMaxHostLength = 255;

// Splitting starts after the leading slash and keeps empty segments, so "/http/p/r/1.0/" gives
// five parts with an empty last one and "/" gives one empty part; the request line parser refuses
// targets that do not start with "/".
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 1;  // the path always begins with "/"
    for (;;) {
        const std::size_t slash = path.find('/', at);
        parts.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) return parts;
        at = slash + 1;
    }
}

// Letters, digits, dots, hyphens, colons and brackets are accepted, so a port suffix or a
// bracketed address passes; anything else, or more than 255 characters, makes ownBase return
// empty.
bool isHostText(const std::string& host) {
    return !host.empty() && host.size() <= kMaxHostLength &&
           host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
               std::string::npos;
}

// The file name of a patch address: after the last "/", before any "?".
std::string addressFileName(std::string address) {
    // Trailing line ends and spaces from the body go first, so "…/patch/r/p3.pat?md5=x\n" yields
    // "p3.pat".
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r' || address.back() == ' '))
        address.pop_back();
    address = address.substr(0, address.find('?'));
    const std::size_t slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

Response notAllowed(const char* allowed) {
    Response r = textResponse(405, "method not allowed");
    r.add("Allow", allowed);
    return r;
}

}  // namespace

PatchService::PatchService(Manifest manifest, std::string repositoryDir)
    : manifest_(std::move(manifest)), repositoryDir_(std::move(repositoryDir)) {}

std::string PatchService::fileUri(const ManifestPatch& patch) const {
    return std::string("/") + kFilePathWord + "/" + manifest_.repository + "/" + patch.file;
}

// An empty result, from a missing Host field or one that fails isHostText, is turned into a 400 by
// the callers.
std::string PatchService::ownBase(const RequestHead& head) const {
    const std::string* host = head.field("Host");
    return host && isHostText(*host) ? "http://" + *host : std::string();
}

Response PatchService::handle(const RequestHead& head, const std::string& body) const {
    const std::vector<std::string> parts = splitPath(head.path);
    // Five parts means /http/PLATFORM/REPOSITORY/VERSION/LAST; a POST is the game variant whatever
    // LAST holds, and a GET is the boot variant only when LAST is empty, that is when the path
    // ends in "/".
    if (parts.size() == 5 && parts[0] == "http") {
        if (parts[1] != manifest_.platform || parts[2] != manifest_.repository)
            return textResponse(404, "unknown platform or repository");
        // The session id may be empty: the launcher's session text can carry none.
        const bool game = head.method == "POST";
        const bool boot = head.method == "GET" && parts[4].empty();
        // A GET that carries a session segment gets a 404, not a 405, because GET is allowed on
        // this route in its boot form.
        if (!game && !boot)
            return head.method == "POST" || head.method == "GET" ? textResponse(404, "no such version check")
                                                                 : notAllowed("GET, POST");
        return versionCheck(head, parts[3]);
    }
    if (parts.size() == 1 && parts[0] == "gen_token")
        return head.method == "POST" ? token(head, body) : notAllowed("POST");
    if (parts.size() == 3 && parts[0] == kFilePathWord && parts[1] == manifest_.repository)
        return head.method == "GET" ? file(head, parts[2]) : notAllowed("GET");
    return textResponse(404, "not found");
}

Response PatchService::versionCheck(const RequestHead& head, const std::string& version) const {
    const int index = manifest_.versionIndex(version);
    if (index < 0) return textResponse(404, "unknown version");
    // The id and the boundary are made before the newest-version return, so even a current client
    // gets an id it can later present to gen_token.
    const std::string id = newUniqueId(manifest_.linkSecret);
    const std::string boundary = randomHex(kBoundaryBytes);
    if (id.empty() || boundary.empty())
        return serverError(tavo::kErrorNoRandomness, "no randomness for the unique id");
    Response r;
    r.add("X-Patch-Module", "Mendrel");
    r.add(tavo::kUniqueIdHeader, id);
    // An index equal to the patch count means no later patch exists: the answer is just the two
    // fields with an empty body, and no Host field is needed.
    if (static_cast<std::size_t>(index) == manifest_.patches.size()) return r;  // newest: nothing to do
    const std::string base = ownBase(head);
    if (base.empty()) return textResponse(400, "missing or bad Host field");
    r.add("Content-Type", "multipart/mixed; boundary=" + boundary);
    r.body = "--" + boundary + "\r\nContent-Type: text/plain\r\n\r\n";
    // Every patch from the client's index to the end is listed; with three patches and index 1,
    // patches 1 and 2 are written, one line each, inside a single text/plain part.
    for (std::size_t i = static_cast<std::size_t>(index); i < manifest_.patches.size(); ++i) {
        const ManifestPatch& p = manifest_.patches[i];
        PatchLine line;
        line.patchSize = p.patchSize;
        line.installFileSize = p.installFileSize;
        line.version = p.version;
        line.extraText = p.extraText;
        line.hashBlockSize = p.hashBlockSize;
        line.hashes = p.hashes;
        // A patch without its own url gets this server's path, which file() still refuses until a
        // token request has signed it.
        line.url = p.url.empty() ? base + fileUri(p) : p.url;
        r.body += line.text() + "\r\n";
    }
    r.body += "--" + boundary + "--\r\n";
    return r;
}

Response PatchService::token(const RequestHead& head, const std::string& body) const {
    const std::string* id = head.field(tavo::kUniqueIdHeader);
    // The id is checked only against its MAC, so any id made by newUniqueId with the same secret
    // passes, however old it is.
    if (!id || !isOwnUniqueId(*id, manifest_.linkSecret))
        return textResponse(403, std::string("unknown ") + tavo::kUniqueIdHeader);
    const ManifestPatch* patch = manifest_.findFile(addressFileName(body));
    if (!patch) return textResponse(404, "unknown patch address");
    const std::string base = manifest_.fileBaseUrl.empty() ? ownBase(head) : manifest_.fileBaseUrl;
    if (base.empty()) return textResponse(400, "missing or bad Host field");
    const uint64_t expires = static_cast<uint64_t>(std::time(nullptr)) + manifest_.linkLifetime;
    Response r;
    r.add("Content-Type", "text/plain");
    r.body = base + signedLink(fileUri(*patch), expires, manifest_.linkSecret);
    return r;
}

Response PatchService::file(const RequestHead& head, const std::string& name) const {
    const ManifestPatch* patch = manifest_.findFile(name);
    const std::string uri = std::string("/") + kFilePathWord + "/" + manifest_.repository + "/" + name;
    const LinkCheck check = checkLink(uri, head.queryValue("md5"), head.queryValue("expires"),
                                      manifest_.linkSecret, static_cast<uint64_t>(std::time(nullptr)));
    // The signature is checked before the manifest lookup, so a request without a valid link gets
    // 403 whether or not the file exists.
    if (check != LinkCheck::valid)
        return textResponse(403, check == LinkCheck::expired ? "address expired" : "bad signature");
    if (!patch) return textResponse(404, "unknown patch file");
    const std::string path = repositoryDir_ + "/" + patch->file;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // The size is taken from the open descriptor itself, and anything other than a regular file is
    // a 500 with its own error code.
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return serverError(tavo::kErrorPatchFileUnreadable, "patch file cannot be read");
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    const std::string* rangeField = head.field("Range");
    // Without a Range field a default ByteRange is used, which the code below serves as the whole
    // file unless its kind is part.
    const ByteRange range = rangeField ? parseByteRange(*rangeField, size) : ByteRange{};
    if (range.kind == RangeKind::unsatisfiable) {
        Response r = textResponse(416, "range not satisfiable");
        r.add("Content-Range", "bytes */" + std::to_string(size));
        return r;
    }
    Response r;
    r.add("Content-Type", "application/octet-stream");
    r.add("Accept-Ranges", "bytes");
    // The open descriptor moves into the response together with an offset and a length, in place
    // of a body string.
    r.file = std::move(fd);
    r.fileOffset = range.kind == RangeKind::part ? range.first : 0;
    r.fileLength = range.kind == RangeKind::part ? range.length : size;
    if (range.kind == RangeKind::part) {
        r.status = 206;
        // The end in Content-Range is inclusive: first 100 and length 50 give "bytes
        // 100-149/SIZE".
        r.add("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                   std::to_string(range.first + range.length - 1) + "/" +
                                   std::to_string(size));
    }
    return r;
}

}  // namespace zanth::tools
