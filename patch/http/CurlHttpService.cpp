// The service functions on libcurl: handle checks and hand-off to the
// session core and request objects.
#include <chrono>
#include <mutex>

#include "CurlService.h"
#include "ServiceErrors.h"

namespace tavo {

namespace {

// Per thread, so each calling thread reads back its own last failure through httpLastError. Calls
// that succeed leave it unchanged.
thread_local uint32_t lastServiceError = 0;

// curl_global_init runs once per process, on the first httpOpen. curlReady keeps its outcome, so
// later opens fail the same way without retrying.
std::once_flag curlInitialised;
bool curlReady = false;

// Checks a handle's kind before downcasting. A null handle sets kWinInvalidHandle and a handle of
// another kind sets kWinHttpIncorrectHandleType; both return null.
template <class T>
T* as(HttpHandle handle, HttpServiceHandle::Kind kind) {
    if (!handle) {
        setServiceError(kWinInvalidHandle);
        return nullptr;
    }
    if (handle->kind != kind) {
        setServiceError(kWinHttpIncorrectHandleType);
        return nullptr;
    }
    return static_cast<T*>(handle);
}

ServiceRequest* asRequest(HttpHandle handle) {
    return as<ServiceRequest>(handle, HttpServiceHandle::Kind::Request);
}

}  // namespace

int64_t serviceNowMs() {
    using namespace std::chrono;
    // steady_clock, so deadlines and no-progress times computed from it are unaffected by changes
    // to the wall clock.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setServiceError(uint32_t error) { lastServiceError = error; }
uint32_t httpLastError() { return lastServiceError; }

HttpHandle httpOpen(const char* userAgent) {
    std::call_once(curlInitialised, [] { curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!curlReady) {
        setServiceError(kWinHttpInternalError);
        return nullptr;
    }
    // The session holds its core through a shared_ptr that each connection copies. If the core
    // fails to start, it is destroyed with the unique_ptr, and its destructor stops it and cleans
    // up the multi handle.
    auto session = std::make_unique<ServiceSession>();
    session->core = std::make_shared<ServiceCore>(userAgent ? userAgent : "");
    if (!session->core->start()) {
        setServiceError(kWinHttpInternalError);
        return nullptr;
    }
    // From here the caller owns the session until httpCloseHandle.
    return session.release();
}

HttpHandle httpConnect(HttpHandle sessionHandle, const char* host, uint16_t port) {
    auto* session = as<ServiceSession>(sessionHandle, HttpServiceHandle::Kind::Session);
    if (!session) return nullptr;
    if (!host || !*host) {
        setServiceError(kWinHttpInvalidUrl);
        return nullptr;
    }
    // A connection only records host and port; nothing reaches the network until a request is
    // sent.
    auto connection = std::make_unique<ServiceConnection>();
    connection->core = session->core;
    connection->host = host;
    connection->port = port;
    return connection.release();
}

HttpHandle httpOpenRequest(HttpHandle connectionHandle, const char* verb, const char* path, bool secure) {
    auto* connection = as<ServiceConnection>(connectionHandle, HttpServiceHandle::Kind::Connection);
    if (!connection) return nullptr;
    if (!verb || !*verb) {
        setServiceError(kWinInvalidParameter);
        return nullptr;
    }
    // An empty or null path becomes "/". The request is owned by the core's requests_ map, not by
    // the connection, so it can outlive the connection handle.
    return connection->core->createRequest(connection->host, connection->port, verb,
                                           path && *path ? path : "/", secure);
}

bool httpSetContext(HttpHandle handle, uintptr_t context) {
    ServiceRequest* request = asRequest(handle);
    if (!request) return false;
    request->setContext(context);
    return true;
}

bool httpSetSecurityFlags(HttpHandle handle, uint32_t flags) {
    ServiceRequest* request = asRequest(handle);
    if (!request) return false;
    request->setSecurityFlags(flags);
    return true;
}

bool httpSetStatusCallback(HttpHandle handle, HttpStatusCallback callback, uint32_t mask) {
    ServiceRequest* request = asRequest(handle);
    if (!request) return false;
    request->setCallback(callback, mask);
    return true;
}

bool httpSendRequest(HttpHandle handle, const char* headers, const void* data, uint32_t length,
                     uint32_t totalLength, uintptr_t context) {
    ServiceRequest* request = asRequest(handle);
    return request && request->send(headers, data, length, totalLength, context);
}

bool httpReceiveResponse(HttpHandle handle) {
    ServiceRequest* request = asRequest(handle);
    return request && request->receiveResponse();
}

bool httpQueryRawHeaders(HttpHandle handle, char* buffer, uint32_t* length) {
    ServiceRequest* request = asRequest(handle);
    return request && request->queryRawHeaders(buffer, length);
}

bool httpQueryDataAvailable(HttpHandle handle) {
    ServiceRequest* request = asRequest(handle);
    return request && request->queryDataAvailable();
}

bool httpReadData(HttpHandle handle, void* buffer, uint32_t length) {
    ServiceRequest* request = asRequest(handle);
    return request && request->readData(buffer, length);
}

// Runs transfers on the calling thread for up to ms milliseconds or until ready(context) is true.
// Returns false for a wrong handle, a null ready, or a core that is stopping.
bool httpWaitForNews(HttpHandle sessionHandle, unsigned ms, bool (*ready)(void*), void* context) {
    auto* session = as<ServiceSession>(sessionHandle, HttpServiceHandle::Kind::Session);
    return session && ready && session->core->driveWhileWaiting(ms, ready, context);
}

// Interrupts a curl_multi_poll in progress, so whichever thread is driving rechecks its condition
// sooner.
void httpWakeWaiter(HttpHandle sessionHandle) {
    if (auto* session = as<ServiceSession>(sessionHandle, HttpServiceHandle::Kind::Session))
        session->core->wakeWaiter();
}

bool httpCloseHandle(HttpHandle handle) {
    if (!handle) {
        setServiceError(kWinInvalidHandle);
        return false;
    }
    // Closing the session stops the core, which closes every open request and joins the service
    // thread. The core itself lives on while any connection still holds it.
    switch (handle->kind) {
        case HttpServiceHandle::Kind::Session: {
            std::unique_ptr<ServiceSession> session(static_cast<ServiceSession*>(handle));
            session->core->stop();
            return true;
        }
        case HttpServiceHandle::Kind::Connection:
            // Closing a connection only drops its reference to the core.
            std::unique_ptr<ServiceConnection>(static_cast<ServiceConnection*>(handle)).reset();
            return true;
        case HttpServiceHandle::Kind::Request: {
            // The request is not deleted here. The Close command lets the driving thread detach
            // the easy handle, fire HandleClosing and free the request, so the handle must not be
            // used after this call.
            auto* request = static_cast<ServiceRequest*>(handle);
            request->core().post(ServiceCore::CommandKind::Close, request);
            return true;
        }
    }
    // Reached only for a kind value outside the enum.
    return false;
}

}  // namespace tavo
