// The service functions on the operating system's own asynchronous HTTP
// service, WinHTTP. Each handle of ours wraps a WinHTTP handle; a request's
// wrapper is WinHTTP's context value, so one status callback translates
// every notification into the client's form and calls the request's own
// callback. Texts cross in UTF-8 and become UTF-16 here.
//
// A request's handle-closing notification reaches the client as soon as the
// client closes the handle: WinHTTP may take until a blocked receive times out
// to report it (Wine does), and the client waits for it. Until WinHTTP's own
// notification the wrapper stays, reads land in its own buffer, and nothing
// more is passed on.
#include <windows.h>
#include <winhttp.h>

#include <array>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "HttpService.h"
#include "HttpTimeouts.h"
#include "ServiceErrors.h"
#include "platform/PathText.h"

namespace tavo {

namespace {
constexpr std::size_t kReadBufferSize = 64 * 1024;
constexpr int64_t kNoLength = -1;
}  // namespace

struct HttpServiceHandle {
    enum class Kind { Session, Connection, Request };
    HttpServiceHandle(Kind k, HINTERNET h) : kind(k), handle(h) {}

    const Kind kind;
    const HINTERNET handle;

    // Requests only. The lock is held while a notification is passed on and
    // while the client closes, so none is passed on after the closing one.
    std::recursive_mutex lock;
    HttpStatusCallback callback = nullptr;
    uintptr_t context = 0;
    bool closed = false;
    // Once WinHTTP calls back for the request, its handle-closing
    // notification is the one place the wrapper may go.
    bool callbackInstalled = false;
    // The request body: WinHTTP reads it until the response has arrived.
    std::string body;
    // WinHTTP reads into this buffer, then the bytes go to the client's.
    std::array<char, kReadBufferSize> readBuffer{};
    void* clientBuffer = nullptr;
    // The answer's Content-Length (-1: none) and the body bytes read so far,
    // so that an answer cut short is not taken for a complete one.
    int64_t announcedLength = kNoLength;
    uint64_t receivedLength = 0;
};

namespace {

thread_local uint32_t lastServiceError = 0;

// Socket errors that some WinHTTP implementations (Wine's) let through, as
// the service's own numbers.
struct SocketErrorRow {
    DWORD socketError;
    uint32_t serviceError;
};
constexpr SocketErrorRow kSocketErrors[] = {
    {WSAETIMEDOUT, kWinHttpTimeout},
    {WSAECONNREFUSED, kWinHttpCannotConnect},
    {WSAECONNRESET, kWinHttpConnectionError},
    {WSAECONNABORTED, kWinHttpConnectionError},
};

uint32_t serviceErrorOf(DWORD error) {
    for (const SocketErrorRow& row : kSocketErrors)
        if (row.socketError == error) return row.serviceError;
    return error;
}

bool fail(uint32_t error) {
    lastServiceError = error;
    return false;
}

bool failWithSystemError() { return fail(serviceErrorOf(GetLastError())); }

std::wstring wide(const char* utf8) {
    const std::u16string units = toUtf16(utf8 != nullptr ? utf8 : "");
    return std::wstring(units.begin(), units.end());
}

HttpServiceHandle* as(HttpHandle handle, HttpServiceHandle::Kind kind) {
    if (handle == nullptr) {
        fail(kWinInvalidHandle);
        return nullptr;
    }
    if (handle->kind != kind) {
        fail(kWinHttpIncorrectHandleType);
        return nullptr;
    }
    return handle;
}

HttpServiceHandle* asRequest(HttpHandle handle) { return as(handle, HttpServiceHandle::Kind::Request); }

// Content-Length of the final answer, or -1 without one.
int64_t announcedLengthOf(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text,
                             &bytes, WINHTTP_NO_HEADER_INDEX))
        return kNoLength;
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(text, &end, 10);
    return end != text && value >= 0 ? value : kNoLength;
}

// Passes one notification on, in the client's form. Under the request's lock.
void passOn(HttpServiceHandle* request, DWORD status, void* info, DWORD infoLength) {
    if (request->closed || request->callback == nullptr) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            // The asynchronous result's pointer-sized operation becomes 32 bits.
            const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
            HttpAsyncResult ours{static_cast<uint32_t>(result->dwResult), serviceErrorOf(result->dwError)};
            request->callback(request, request->context, status, &ours, sizeof ours);
            return;
        }
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            request->announcedLength = announcedLengthOf(request->handle);
            request->receivedLength = 0;
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            request->receivedLength += infoLength;
            std::memcpy(request->clientBuffer, request->readBuffer.data(), infoLength);
            info = request->clientBuffer;
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
            // WinHTTP reports a connection closed before the announced length as
            // the end of the data; the service reports it as the dropped connection.
            const bool cutShort = *static_cast<const DWORD*>(info) == 0 && request->announcedLength >= 0 &&
                                  request->receivedLength < static_cast<uint64_t>(request->announcedLength);
            if (cutShort) {
                HttpAsyncResult dropped{kHttpApiQueryDataAvailable, kWinHttpConnectionError};
                request->callback(request, request->context, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, &dropped,
                                  sizeof dropped);
                return;
            }
            break;
        }
        default:
            break;
    }
    request->callback(request, request->context, status, info, infoLength);
}

// Tells the client its request handle is closed; nothing follows.
void passOnClosing(HttpServiceHandle* request) {
    if (request->closed) return;
    request->closed = true;
    if (request->callback != nullptr)
        request->callback(request, request->context, WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, nullptr, 0);
}

void CALLBACK statusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
    auto* request = reinterpret_cast<HttpServiceHandle*>(context);
    if (request == nullptr) return;  // before the context value is set
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        {
            std::lock_guard<std::recursive_mutex> guard(request->lock);
            passOnClosing(request);
        }
        // WinHTTP's last word on the handle.
        delete request;
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(request->lock);
    passOn(request, status, info, infoLength);
}

// Only tests change the time-outs; otherwise the service's defaults apply.
bool applyTestTimeouts(HINTERNET request) {
    const HttpTimeouts timeouts = currentHttpTimeouts();
    const HttpTimeouts defaults{};
    if (timeouts.connectMs == defaults.connectMs && timeouts.noProgressMs == defaults.noProgressMs)
        return true;
    const int noProgress = static_cast<int>(timeouts.noProgressMs);
    // The wait for the answer's headers has a time-out of its own.
    DWORD headersWait = timeouts.noProgressMs;
    return WinHttpSetTimeouts(request, 0, static_cast<int>(timeouts.connectMs), noProgress, noProgress) &&
           WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersWait,
                            sizeof headersWait);
}

}  // namespace

uint32_t httpLastError() { return lastServiceError; }

HttpHandle httpOpen(const char* userAgent) {
    HINTERNET session = WinHttpOpen(wide(userAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session == nullptr) {
        failWithSystemError();
        return nullptr;
    }
    return new HttpServiceHandle(HttpServiceHandle::Kind::Session, session);
}

HttpHandle httpConnect(HttpHandle sessionHandle, const char* host, uint16_t port) {
    HttpServiceHandle* session = as(sessionHandle, HttpServiceHandle::Kind::Session);
    if (session == nullptr) return nullptr;
    // An address without a host name is no address at all.
    if (host == nullptr || *host == 0) {
        fail(kWinHttpInvalidUrl);
        return nullptr;
    }
    HINTERNET connection = WinHttpConnect(session->handle, wide(host).c_str(), port, 0);
    if (connection == nullptr) {
        failWithSystemError();
        return nullptr;
    }
    return new HttpServiceHandle(HttpServiceHandle::Kind::Connection, connection);
}

HttpHandle httpOpenRequest(HttpHandle connectionHandle, const char* verb, const char* path, bool secure) {
    HttpServiceHandle* connection = as(connectionHandle, HttpServiceHandle::Kind::Connection);
    if (connection == nullptr) return nullptr;
    HINTERNET request = WinHttpOpenRequest(connection->handle, wide(verb).c_str(), wide(path).c_str(),
                                           nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           secure ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) {
        failWithSystemError();
        return nullptr;
    }
    auto* wrapper = new HttpServiceHandle(HttpServiceHandle::Kind::Request, request);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(wrapper);
    if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        !applyTestTimeouts(request)) {
        const DWORD error = GetLastError();
        WinHttpCloseHandle(request);
        delete wrapper;
        fail(serviceErrorOf(error));
        return nullptr;
    }
    return wrapper;
}

bool httpSetContext(HttpHandle handle, uintptr_t context) {
    HttpServiceHandle* request = asRequest(handle);
    if (request == nullptr) return false;
    std::lock_guard<std::recursive_mutex> guard(request->lock);
    request->context = context;
    return true;
}

bool httpSetSecurityFlags(HttpHandle handle, uint32_t flags) {
    HttpServiceHandle* request = asRequest(handle);
    if (request == nullptr) return false;
    DWORD value = flags;
    return WinHttpSetOption(request->handle, WINHTTP_OPTION_SECURITY_FLAGS, &value, sizeof value) ||
           failWithSystemError();
}

bool httpSetStatusCallback(HttpHandle handle, HttpStatusCallback callback, uint32_t mask) {
    HttpServiceHandle* request = asRequest(handle);
    if (request == nullptr) return false;
    std::lock_guard<std::recursive_mutex> guard(request->lock);
    request->callback = callback;
    if (request->callbackInstalled) return true;
    // Handle closing is always asked for: it is where the wrapper goes.
    const DWORD winMask = mask | WINHTTP_CALLBACK_FLAG_HANDLES;
    if (WinHttpSetStatusCallback(request->handle, &statusCallback, winMask, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK)
        return failWithSystemError();
    request->callbackInstalled = true;
    return true;
}

bool httpSendRequest(HttpHandle handle, const char* headers, const void* data, uint32_t length,
                     uint32_t totalLength, uintptr_t context) {
    HttpServiceHandle* request = asRequest(handle);
    if (request == nullptr) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(request->lock);
        request->context = context;
    }
    request->body.assign(static_cast<const char*>(data != nullptr ? data : ""), data != nullptr ? length : 0);
    const std::wstring extra = wide(headers);
    const BOOL sent = WinHttpSendRequest(
        request->handle, extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
        extra.empty() ? 0 : static_cast<DWORD>(-1),
        request->body.empty() ? WINHTTP_NO_REQUEST_DATA : request->body.data(),
        static_cast<DWORD>(request->body.size()), totalLength, reinterpret_cast<DWORD_PTR>(request));
    return sent || failWithSystemError();
}

bool httpReceiveResponse(HttpHandle handle) {
    HttpServiceHandle* request = asRequest(handle);
    return request != nullptr && (WinHttpReceiveResponse(request->handle, nullptr) || failWithSystemError());
}

bool httpQueryRawHeaders(HttpHandle handle, char* buffer, uint32_t* length) {
    HttpServiceHandle* request = asRequest(handle);
    if (request == nullptr) return false;
    if (length == nullptr) return fail(kWinInvalidParameter);
    DWORD bytes = 0;
    WinHttpQueryHeaders(request->handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return failWithSystemError();
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request->handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
        return failWithSystemError();
    text.resize(bytes / sizeof(wchar_t));
    const std::string utf8 =
        fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
    const auto needed = static_cast<uint32_t>(utf8.size() + 1);
    if (buffer == nullptr || *length < needed) {
        *length = needed;
        return fail(kWinInsufficientBuffer);
    }
    utf8.copy(buffer, utf8.size());
    buffer[utf8.size()] = '\0';
    *length = static_cast<uint32_t>(utf8.size());
    return true;
}

bool httpQueryDataAvailable(HttpHandle handle) {
    HttpServiceHandle* request = asRequest(handle);
    return request != nullptr &&
           (WinHttpQueryDataAvailable(request->handle, nullptr) || failWithSystemError());
}

bool httpReadData(HttpHandle handle, void* buffer, uint32_t length) {
    HttpServiceHandle* request = asRequest(handle);
    if (request == nullptr) return false;
    if (buffer == nullptr || length > request->readBuffer.size()) return fail(kWinInvalidParameter);
    request->clientBuffer = buffer;
    return WinHttpReadData(request->handle, request->readBuffer.data(), length, nullptr) ||
           failWithSystemError();
}

// The system's service runs its transfers on threads of its own.
bool httpWaitForNews(HttpHandle, unsigned, bool (*)(void*), void*) { return false; }
void httpWakeWaiter(HttpHandle) {}

bool httpCloseHandle(HttpHandle handle) {
    if (handle == nullptr) return fail(kWinInvalidHandle);
    if (handle->kind != HttpServiceHandle::Kind::Request) {
        const bool closed = WinHttpCloseHandle(handle->handle);
        delete handle;
        return closed || failWithSystemError();
    }
    bool waitForService = false;
    {
        std::lock_guard<std::recursive_mutex> guard(handle->lock);
        waitForService = handle->callbackInstalled;
        if (waitForService) passOnClosing(handle);
    }
    const HINTERNET request = handle->handle;
    // A request with our callback goes with WinHTTP's own closing notification,
    // which may come at once, on this thread: the wrapper is not touched again.
    if (!waitForService) delete handle;
    return WinHttpCloseHandle(request) || failWithSystemError();
}

}  // namespace tavo
