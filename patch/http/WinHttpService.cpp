// The service functions on the operating system's own asynchronous HTTP
// service, WinHTTP. Each handle of ours wraps a WinHTTP handle; a request's
// wrapper is WinHTTP's context value, so one status callback translates
// every notification into the client's form and calls the request's own
// callback. Texts cross in UTF-8 and become UTF-16 here.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <string>

#include "HttpService.h"
#include "HttpTimeouts.h"
#include "ServiceErrors.h"
#include "platform/PathText.h"

namespace tavo {

struct HttpServiceHandle {
    enum class Kind { Session, Connection, Request };
    HttpServiceHandle(Kind k, HINTERNET h) : kind(k), handle(h) {}

    const Kind kind;
    const HINTERNET handle;
    // Requests only.
    std::atomic<HttpStatusCallback> callback{nullptr};
    std::atomic<uintptr_t> context{0};
    // Once WinHTTP calls back for the request, its handle-closing
    // notification is the one place the wrapper may go.
    bool callbackInstalled = false;
    // The request body: WinHTTP reads it until the response has arrived.
    std::string body;
};

namespace {

thread_local uint32_t lastServiceError = 0;

bool fail(uint32_t error) {
    lastServiceError = error;
    return false;
}

bool failWithSystemError() { return fail(GetLastError()); }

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

// WinHTTP's notification for one of our requests, in the client's form: the
// asynchronous result's pointer-sized operation becomes a 32-bit one.
void CALLBACK statusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
    auto* request = reinterpret_cast<HttpServiceHandle*>(context);
    if (request == nullptr) return;  // before the context value is set
    const HttpStatusCallback callback = request->callback.load();
    const uintptr_t userContext = request->context.load();
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
        HttpAsyncResult ours{static_cast<uint32_t>(result->dwResult), result->dwError};
        if (callback != nullptr) callback(request, userContext, status, &ours, sizeof ours);
        break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        // The last notification of the handle: the owner may let go after it.
        if (callback != nullptr) callback(request, userContext, status, nullptr, 0);
        delete request;
        break;
    default:
        if (callback != nullptr) callback(request, userContext, status, info, infoLength);
        break;
    }
}

// Only tests change the time-outs; otherwise the service's defaults apply.
bool applyTestTimeouts(HINTERNET request) {
    const HttpTimeouts timeouts = currentHttpTimeouts();
    const HttpTimeouts defaults{};
    if (timeouts.connectMs == defaults.connectMs && timeouts.noProgressMs == defaults.noProgressMs) return true;
    const int noProgress = static_cast<int>(timeouts.noProgressMs);
    return WinHttpSetTimeouts(request, 0, static_cast<int>(timeouts.connectMs), noProgress, noProgress);
}

}  // namespace

uint32_t httpLastError() { return lastServiceError; }

HttpHandle httpOpen(const char* userAgent) {
    HINTERNET session = WinHttpOpen(wide(userAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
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
    HINTERNET request = WinHttpOpenRequest(connection->handle, wide(verb).c_str(), wide(path).c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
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
        fail(error);
        return nullptr;
    }
    return wrapper;
}

bool httpSetContext(HttpHandle handle, uintptr_t context) {
    HttpServiceHandle* request = asRequest(handle);
    if (request == nullptr) return false;
    request->context.store(context);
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
    request->callback.store(callback);
    if (request->callbackInstalled) return true;
    if (WinHttpSetStatusCallback(request->handle, &statusCallback, mask, 0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return failWithSystemError();
    request->callbackInstalled = true;
    return true;
}

bool httpSendRequest(HttpHandle handle, const char* headers, const void* data, uint32_t length,
                     uint32_t totalLength, uintptr_t context) {
    HttpServiceHandle* request = asRequest(handle);
    if (request == nullptr) return false;
    request->context.store(context);
    request->body.assign(static_cast<const char*>(data != nullptr ? data : ""), data != nullptr ? length : 0);
    const std::wstring extra = wide(headers);
    const BOOL sent = WinHttpSendRequest(
        request->handle, extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
        extra.empty() ? 0 : static_cast<DWORD>(-1), request->body.empty() ? WINHTTP_NO_REQUEST_DATA : request->body.data(),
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
    if (length == nullptr) return fail(kWinInvalidParameterHttp);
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
    return request != nullptr && (WinHttpQueryDataAvailable(request->handle, nullptr) || failWithSystemError());
}

bool httpReadData(HttpHandle handle, void* buffer, uint32_t length) {
    HttpServiceHandle* request = asRequest(handle);
    return request != nullptr && (WinHttpReadData(request->handle, buffer, length, nullptr) || failWithSystemError());
}

bool httpCloseHandle(HttpHandle handle) {
    if (handle == nullptr) return fail(kWinInvalidHandle);
    const bool closedByCallback = handle->kind == HttpServiceHandle::Kind::Request && handle->callbackInstalled;
    if (!WinHttpCloseHandle(handle->handle)) return failWithSystemError();
    // A request with our callback goes with its handle-closing notification.
    if (!closedByCallback) delete handle;
    return true;
}

}  // namespace tavo
