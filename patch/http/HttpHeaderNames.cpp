/*
 * Maps a numeric header id to its field name, where the id is the name's position in a fixed
 * table. An id outside 0 to kHeaderIdCount - 1 gives null.
 */
#include "HttpHeaders.h"

namespace tavo {

namespace {
// Each name's position is its id, so inserting or reordering names changes what every id means;
// for example, id 22 is Content-Length. Any slots past the listed names are null pointers.
constexpr const char* kHeaderNames[kHeaderIdCount] = {
    "Accept",
    "Accept-Charset",
    "Accept-Encoding",
    "Accept-Language",
    "Authorization",
    "Expect",
    "From",
    "Host",
    "If-Modified-Since",
    "If-Match",
    "If-None-Match",
    "If-Range",
    "If-Unmodified-Since",
    "Max-Forwards",
    "Proxy-Authorization",
    "Range",
    "Referer",
    "TE",
    "User-Agent",
    "Allow",
    "Content-Encoding",
    "Content-Language",
    "Content-Length",
    "Content-Location",
    "Content-MD5",
    "Content-Range",
    "Content-Type",
    "Expires",
    "Last-Modified",
    "Accept-Ranges",
    "Age",
    "ETag",
    "Location",
    "Proxy-Authenticate",
    "Retry-After",
    "Server",
    "Vary",
    "WWW-Authenticate",
    "Cache-Control",
    "Connection",
    "Date",
    "Pragma",
    "Trailer",
    "Transfer-Encoding",
    "Upgrade",
    "Via",
    "Warning",
};
}  // namespace

const char* headerNameById(int index) {
    if (index < 0 || index >= kHeaderIdCount) return nullptr;
    return kHeaderNames[index];
}

}  // namespace tavo
