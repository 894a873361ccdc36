/*
 * Answers every request of the registered scheme from the compiled-in GResource bundle. answer
 * checks the address, looks the path up under the waiting folder and streams the bytes with a MIME
 * type taken from the file's suffix. Any other case finishes the request with an error.
 */
#include "ResourceScheme.h"

#include <cstring>
#include <string>

namespace zanth {

namespace {

constexpr char kResourceFolder[] = "/zanth/launcher/waiting";

struct MimeType {
    const char* extension;
    const char* type;
};
constexpr MimeType kMimeTypes[] = {
    {".html", "text/html"}, {".css", "text/css"},       {".svg", "image/svg+xml"},
    {".png", "image/png"},  {".js", "text/javascript"},
};

// Matches suffixes in table order: "style.css" ends in ".css" and gets text/css, and a name with
// no listed suffix gets application/octet-stream.
const char* mimeTypeOf(const std::string& path) {
    for (const MimeType& m : kMimeTypes) {
        const std::size_t n = std::strlen(m.extension);
        if (path.size() >= n && path.compare(path.size() - n, n, m.extension) == 0) return m.type;
    }
    return "application/octet-stream";
}

void answer(WebKitURISchemeRequest* request, gpointer scheme) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const std::string prefix = std::string(static_cast<const char*>(scheme)) + "://waiting/";
    GError* error = nullptr;
    GBytes* bytes = nullptr;
    // Only the waiting page's own files; the path never leaves its folder.
    if (uri.compare(0, prefix.size(), prefix) == 0 && path.find("..") == std::string::npos)
        bytes =
            g_resources_lookup_data((kResourceFolder + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (bytes == nullptr) {
        // A refused address never reaches the lookup and leaves error null, so a not-found error
        // is made here for WebKit to receive.
        if (error == nullptr)
            error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                     mimeTypeOf(path));
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void registerResourceScheme(WebKitWebContext* context, const char* scheme) {
    webkit_web_context_register_uri_scheme(context, scheme, answer, const_cast<char*>(scheme), nullptr);
}

}  // namespace zanth
