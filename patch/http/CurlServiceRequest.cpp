// One request handle of the libcurl service: the easy handle's set-up, the
// callbacks that collect the answer, and the completions of the client's calls.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

#include "CurlService.h"
#include "HttpTimeouts.h"
#include "ServiceErrors.h"
#include "platform/DecimalText.h"

namespace tavo {

namespace {

// Body bytes held per request before the transfer is paused, and the level at
// which it resumes. The pause keeps a slow consumer from buffering a whole file;
// a buffer and receive size that stay within the processors' caches keep the
// copy through the buffer cheap (4 MiB and 256 KiB cost a third more CPU).
constexpr std::size_t kPauseAbove = 2 * 1024 * 1024;
// Resuming only after the buffer drains to half the pause level means a reader taking small pieces
// does not pause and resume on every chunk.
constexpr std::size_t kResumeBelow = 1024 * 1024;
// Passed as CURLOPT_BUFFERSIZE, the size libcurl uses for each receive.
constexpr long kReceiveChunk = 64 * 1024;
constexpr long kMaxRedirects = 10;

// ASCII case-insensitive prefix test. The cast to unsigned char keeps tolower defined for bytes
// above 127.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Statuses libcurl follows on its own when a Location is given.
bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The text after the first space goes to leadingDigitsU64, and the result is clamped to INT_MAX. A
// line with no space yields 0.
int statusOfLine(std::string_view line) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    return static_cast<int>(std::min<uint64_t>(leadingDigitsU64(line.substr(space + 1)), INT_MAX));
}

// libcurl reads "Name:" with nothing after the colon as "remove the header";
// "Name;" is its way to send the header with an empty value.
std::string curlHeaderLine(std::string_view line) {
    // "X-A: 1" passes unchanged, as does a line with no colon or one that starts with a colon.
    // "X-A:" or "X-A:  " becomes "X-A;".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::string(line);
    if (line.find_first_not_of(" \t", colon + 1) != std::string_view::npos) return std::string(line);
    return std::string(line.substr(0, colon)) + ";";
}

// Header names libcurl adds by itself that the client does not send unless
// the caller gives them; Content-Type only comes with a posted body.
struct SuppressedHeader {
    const char* name;
    bool onlyWithBody;
};
// Each entry becomes a "Name:" remover unless the caller sent it. The Content-Type remover is
// added only when a body is posted.
constexpr SuppressedHeader kSuppressedHeaders[] = {
    {"Accept", false}, {"Expect", false}, {"Content-Type", true}};

// Sets options one after another; after the first one refused the rest are
// left alone and ok() stays false.
class OptionSetter {
public:
    explicit OptionSetter(CURL* easy) : easy_(easy) {}
    template <typename Value>
    void operator()(CURLoption option, Value value) {
        // Short-circuits, so after the first refusal no further curl_easy_setopt call is made.
        ok_ = ok_ && curl_easy_setopt(easy_, option, value) == CURLE_OK;
    }
    bool ok() const { return ok_; }

private:
    CURL* easy_;
    bool ok_ = true;
};

// The next line of a header block without its line end; empty lines too.
std::string_view takeLine(std::string_view& text) {
    // "A\r\nB" yields "A" and leaves "B". Text with no newline is taken whole, leaving text empty.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

}  // namespace

// curl_easy_init can return null; createRequest checks easy() and discards such a request.
ServiceRequest::ServiceRequest(ServiceCore& core, const std::string& host, uint16_t port,
                               const std::string& verb, const std::string& path, bool secure)
    : HttpServiceHandle(Kind::Request),
      core_(core),
      host_(host),
      port_(port),
      verb_(verb),
      path_(path),
      secure_(secure),
      easy_(curl_easy_init()) {}

// The easy handle, which points at the header list, is cleaned up before the list is freed. A null
// list is accepted by curl_slist_free_all.
ServiceRequest::~ServiceRequest() {
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(headerList_);
}

void ServiceRequest::setCallback(HttpStatusCallback callback, uint32_t mask) {
    // The mask is stored first, so a thread in fire that sees the new callback also sees its mask.
    mask_.store(mask);
    callback_.store(callback);
}

bool ServiceRequest::send(const char* headers, const void* data, uint32_t length, uint32_t totalLength,
                          uintptr_t context) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A request is sent at most once.
        if (sendStarted_) {
            setServiceError(kWinHttpIncorrectHandleState);
            return false;
        }
        // The whole body comes with the send: there is no later write call.
        if (totalLength != length || (length > 0 && !data)) {
            setServiceError(kWinInvalidParameter);
            return false;
        }
        // The body is copied into body_. CURLOPT_POSTFIELDS points at body_ without copying, so
        // body_ must stay unchanged until the transfer ends.
        body_.assign(static_cast<const char*>(data), length);
        if (!configure(headers, totalLength)) {
            setServiceError(kWinHttpInternalError);
            return false;
        }
        context_.store(context);
        sendStarted_ = true;
        sendPending_ = true;
        // The clock starts here, but checkTimeout ignores the request until prereqCallback marks
        // it connected. Until then the connect phase is bounded by CURLOPT_CONNECTTIMEOUT_MS.
        noteProgress();
    }
    // Posted after the lock is released; the Start command adds the easy handle on the driving
    // thread.
    core_.post(ServiceCore::CommandKind::Start, this);
    return true;
}

// POST, and any verb with a body, sends the body the way libcurl posts it.
bool ServiceRequest::configure(const char* headers, uint32_t totalLength) {
    // For example, PUT with a 10-byte body goes out as a post with CUSTOMREQUEST "PUT", and a POST
    // with an empty body still takes the post path.
    const bool postsBody = verb_ == "POST" || totalLength > 0;
    return setTransferOptions(address()) && setMethod(postsBody) && setHeaders(headers, postsBody);
}

std::string ServiceRequest::address() const {
    std::string url = secure_ ? "https://" : "http://";
    url += host_;
    if (port_ != 0) {
        url += ':';
        url += std::to_string(port_);
    }
    if (path_.empty() || path_[0] != '/') url += '/';
    url += path_;
    return url;
}

bool ServiceRequest::setTransferOptions(const std::string& url) {
    const HttpTimeouts timeouts = currentHttpTimeouts();
    // Each option is set in turn, and set.ok() at the end reports whether all were accepted.
    // NOSIGNAL keeps libcurl from using signals in this multi-threaded service. Redirects are
    // followed up to kMaxRedirects, over http and https only.
    OptionSetter set(easy_);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_NOSIGNAL, 1L);
    // An empty proxy disables proxies, environment variables included.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_USERAGENT, core_.userAgent().c_str());
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connectMs));
    set(CURLOPT_BUFFERSIZE, kReceiveChunk);
    set(CURLOPT_HEADERFUNCTION, &ServiceRequest::headerCallback);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &ServiceRequest::writeCallback);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_PREREQFUNCTION, &ServiceRequest::prereqCallback);
    set(CURLOPT_PREREQDATA, static_cast<void*>(this));
    if (secure_) {
        const uint32_t flags = securityFlags_.load();
        // An unknown CA or a bad certificate date turns off peer verification entirely. A name
        // mismatch turns off only the host check, where 2 means the full check.
        const bool ignoreChain = (flags & (kHttpSecurityIgnoreUnknownCa | kHttpSecurityIgnoreCertDate)) != 0;
        set(CURLOPT_SSL_VERIFYPEER, ignoreChain ? 0L : 1L);
        set(CURLOPT_SSL_VERIFYHOST, (flags & kHttpSecurityIgnoreCertName) ? 0L : 2L);
    }
    return set.ok();
}

bool ServiceRequest::setMethod(bool postsBody) {
    OptionSetter set(easy_);
    // Body path. The explicit size means zero bytes inside the body are sent too.
    if (postsBody) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, body_.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        if (verb_ != "POST") set(CURLOPT_CUSTOMREQUEST, verb_.c_str());
    } else if (verb_ == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (verb_ == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, verb_.c_str());
    }
    return set.ok();
}

// The caller's header lines, then removers for what libcurl would add.
bool ServiceRequest::setHeaders(const char* headers, bool postsBody) {
    // Null headers count as none.
    std::string_view text = headers ? headers : "";
    bool given[std::size(kSuppressedHeaders)] = {};
    while (!text.empty()) {
        const std::string_view line = takeLine(text);
        if (line.empty()) continue;
        for (std::size_t i = 0; i < std::size(kSuppressedHeaders); ++i)
            if (startsWithNoCase(line, std::string(kSuppressedHeaders[i].name) + ":")) given[i] = true;
        // Every caller line goes through curlHeaderLine, so an empty value is still sent.
        if (!appendHeader(curlHeaderLine(line))) return false;
    }
    for (std::size_t i = 0; i < std::size(kSuppressedHeaders); ++i) {
        const bool applies = postsBody || !kSuppressedHeaders[i].onlyWithBody;
        // For example, a GET with no caller headers adds "Accept:" and "Expect:", but not
        // "Content-Type:".
        if (!given[i] && applies && !appendHeader(std::string(kSuppressedHeaders[i].name) + ":"))
            return false;
    }
    return curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_) == CURLE_OK;
}

bool ServiceRequest::appendHeader(const std::string& line) {
    // On failure the existing list is untouched and still owned through headerList_.
    curl_slist* grown = curl_slist_append(headerList_, line.c_str());
    if (!grown) return false;
    headerList_ = grown;
    return true;
}

bool ServiceRequest::receiveResponse() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Allowed only after send, and only one at a time.
        if (!sendStarted_ || receivePending_) {
            setServiceError(kWinHttpIncorrectHandleState);
            return false;
        }
        receivePending_ = true;
    }
    // Completes at once if the headers are already in or the transfer has already ended. Otherwise
    // the driving thread completes it when onHeaderLine or finished marks the request.
    deliver();
    return true;
}

bool ServiceRequest::queryRawHeaders(char* buffer, uint32_t* length) {
    if (!length) {
        setServiceError(kWinInvalidParameter);
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (!headersReady_) {
        setServiceError(kWinHttpIncorrectHandleState);
        return false;
    }
    // needed counts the terminating zero, but on success *length reports the size without it. For
    // example, 120 header bytes need a 121-byte buffer and report 120.
    const uint32_t needed = static_cast<uint32_t>(rawHeaders_.size() + 1);
    if (!buffer || *length < needed) {
        *length = needed;
        setServiceError(kWinInsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, rawHeaders_.data(), rawHeaders_.size());
    buffer[rawHeaders_.size()] = '\0';
    *length = static_cast<uint32_t>(rawHeaders_.size());
    return true;
}

// Body data that is already buffered completes the call on the calling
// thread, under one lock; otherwise the service thread completes it.
bool ServiceRequest::queryDataAvailable() {
    Notification n;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!headersReady_ || dataPending_ || readPending_) {
            setServiceError(kWinHttpIncorrectHandleState);
            return false;
        }
        dataPending_ = true;
        // Returning without a notification leaves the completion to the driving thread, once body
        // data or the end of the transfer arrives.
        if (!nextNotification(n)) return true;
    }
    fire(n);
    return true;
}

bool ServiceRequest::readData(void* buffer, uint32_t length) {
    Notification n;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Only one of query and read may be pending at a time, and either one only after the
        // headers are in.
        if (!headersReady_ || dataPending_ || readPending_ || (!buffer && length > 0)) {
            setServiceError(kWinHttpIncorrectHandleState);
            return false;
        }
        readPending_ = true;
        readBuffer_ = static_cast<char*>(buffer);
        readLength_ = length;
        if (!nextNotification(n)) return true;
    }
    fire(n);
    return true;
}

bool ServiceRequest::nextNotification(Notification& out) {
    // An error completion for the named API. It carries libcurl's mapped error, or
    // kWinHttpInvalidServerResponse when the transfer ended without one.
    auto failWith = [&](uint32_t operation) {
        out.status = kHttpNotifyRequestError;
        out.result = {operation, doneError_ ? doneError_ : kWinHttpInvalidServerResponse};
        return true;
    };
    // Pending operations are checked in the order the client issues them. Each waits until its own
    // condition holds or done_ is set.
    if (sendPending_) {
        // Send completes once prereqCallback has seen the request go out, or once the transfer has
        // ended.
        if (!requestSent_ && !done_) return false;
        sendPending_ = false;
        if (requestSent_) {
            out.status = kHttpNotifySendRequestComplete;
            return true;
        }
        return failWith(kHttpApiSendRequest);
    }
    if (receivePending_) {
        if (!headersReady_ && !done_) return false;
        receivePending_ = false;
        if (headersReady_) {
            out.status = kHttpNotifyHeadersAvailable;
            return true;
        }
        return failWith(kHttpApiReceiveResponse);
    }
    if (dataPending_) {
        if (fifo_.empty() && !done_) return false;
        dataPending_ = false;
        // Buffered data is handed out before any error is reported. A clean end with an empty
        // buffer still completes as DataAvailable.
        if (fifo_.empty() && doneError_) return failWith(kHttpApiQueryDataAvailable);
        out.status = kHttpNotifyDataAvailable;
        out.count = static_cast<uint32_t>(std::min<std::size_t>(fifo_.size(), UINT32_MAX));
        return true;
    }
    if (readPending_) {
        if (fifo_.empty() && !done_) return false;
        readPending_ = false;
        if (fifo_.empty() && doneError_) return failWith(kHttpApiReadData);
        out.status = kHttpNotifyReadComplete;
        out.buffer = readBuffer_;
        // A clean end reaches this point even with fifo_ empty, so the read completes instead of
        // waiting.
        out.count = static_cast<uint32_t>(fifo_.take(readBuffer_, readLength_));
        // With 2 MiB buffered when paused, 64 KiB reads post Resume after the sixteenth, since 2
        // MiB − 16 × 64 KiB = 1 MiB. resumePosted_ keeps a second Resume from being posted before
        // the first runs.
        if (pausedByUs_ && !resumePosted_ && fifo_.size() <= kResumeBelow) {
            resumePosted_ = true;
            out.resume = true;
        }
        return true;
    }
    return false;
}

void ServiceRequest::fire(Notification& n) {
    // Resume is posted before the callback, and even when the mask filters the callback out.
    if (n.resume) core_.post(ServiceCore::CommandKind::Resume, this);
    HttpStatusCallback callback = callback_.load();
    // A status outside the mask is dropped, but the operation is complete all the same.
    if (!callback || !(mask_.load() & n.status)) return;
    void* info = nullptr;
    uint32_t infoLength = 0;
    // Per status, info is a pointer to the count, the filled buffer with its count, or the result;
    // other statuses pass null and 0.
    if (n.status == kHttpNotifyDataAvailable) {
        info = &n.count;
        infoLength = sizeof n.count;
    } else if (n.status == kHttpNotifyReadComplete) {
        info = n.buffer;
        infoLength = n.count;
    } else if (n.status == kHttpNotifyRequestError) {
        info = &n.result;
        infoLength = sizeof n.result;
    }
    // Called without mutex_ held, so the callback may start the next operation on this handle.
    callback(this, context_.load(), n.status, info, infoLength);
}

void ServiceRequest::deliver() {
    // Loops because one completion can make the next one ready, for example send and receive both
    // done in a single pass.
    for (;;) {
        Notification n;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!nextNotification(n)) return;
        }
        fire(n);
    }
}

void ServiceRequest::notifyClosing() {
    HttpStatusCallback callback = callback_.load();
    if (!callback || !(mask_.load() & kHttpNotifyHandleClosing)) return;
    // The handle's own address is passed as info. The request is freed as soon as closeRequest
    // finishes.
    HttpHandle self = this;
    callback(self, context_.load(), kHttpNotifyHandleClosing, &self, sizeof self);
}

// Every caller holds mutex_, which is also what checkTimeout reads lastProgressMs_ under.
void ServiceRequest::noteProgress() { lastProgressMs_ = serviceNowMs(); }

void ServiceRequest::finished(CURLcode result) {
    std::lock_guard<std::mutex> guard(mutex_);
    done_ = true;
    // 0 means success.
    doneError_ = win32FromCurlCode(result);
    if (doneError_ == 0) {
        requestSent_ = true;
        // A successful transfer whose last block was interim, or a followed redirect, still gets
        // that block as its final headers. With no block at all, it fails as an invalid response.
        if (!headersReady_ && !lastBlock_.empty()) {
            rawHeaders_ = lastBlock_;
            headersReady_ = true;
        }
        if (!headersReady_) doneError_ = kWinHttpInvalidServerResponse;
    }
}

bool ServiceRequest::checkTimeout(int64_t nowMs, uint32_t noProgressMs) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A transfer is not timed while paused for the buffer, before it connects, or after it
    // finishes. With a 30000 ms limit, it times out once nothing has arrived for over 30000 ms,
    // checked on each pass.
    if (done_ || pausedByUs_ || !connected_) return false;
    return nowMs - lastProgressMs_ > static_cast<int64_t>(noProgressMs);
}

void ServiceRequest::resume() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Cleared first, so a later read can post another Resume even when this one finds nothing
        // to do.
        resumePosted_ = false;
        if (done_ || !pausedByUs_) return;
        pausedByUs_ = false;
        // Restarts the clock, so time spent paused does not count as no progress.
        noteProgress();
    }
    // Called outside mutex_, because unpausing can hand held data to writeCallback right away, and
    // writeCallback takes mutex_.
    curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void ServiceRequest::onHeaderLine(const char* data, std::size_t length) {
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    std::lock_guard<std::mutex> guard(mutex_);
    noteProgress();
    // Trailers of a chunked body come here too; the final headers are fixed.
    if (headersReady_) return;
    // A status line starts a new block and drops any block left incomplete.
    if (line.substr(0, 5) == "HTTP/") {
        collecting_.assign(line);
        collecting_ += "\r\n";
        collectingStatus_ = statusOfLine(line);
        collectingHasLocation_ = false;
        return;
    }
    // Lines before any status line are ignored.
    if (collecting_.empty()) return;
    if (!line.empty()) {
        // Only a Location with something after the colon counts, so a bare "Location:" does not
        // make a redirect count as followed.
        if (startsWithNoCase(line, "Location:") && line.size() > std::strlen("Location:"))
            collectingHasLocation_ = true;
        collecting_.append(line);
        collecting_ += "\r\n";
        return;
    }
    // The blank line ends the block, which keeps CRLF line ends and a closing empty line.
    collecting_ += "\r\n";
    lastBlock_ = collecting_;
    // For example, 100 Continue is interim and 302 with a Location is followed by libcurl. A 404,
    // or a 302 without a Location, becomes the final headers.
    const bool interim = collectingStatus_ / 100 == 1;
    const bool followed = isFollowedRedirect(collectingStatus_) && collectingHasLocation_;
    if (!interim && !followed) {
        rawHeaders_.swap(collecting_);
        headersReady_ = true;
        // Queues the request, so a pending receive completes in this driving pass.
        core_.markDirty(this);
    }
    collecting_.clear();
}

size_t ServiceRequest::onBody(const char* data, std::size_t length) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The body of an interim or followed answer is not the response's.
    if (!headersReady_) return length;
    noteProgress();
    fifo_.append(data, length);
    // Marked only when an operation is waiting on data.
    if (dataPending_ || readPending_) core_.markDirty(this);
    // Paused after the piece is taken: a piece refused with a pause is one
    // libcurl copies and keeps until the transfer resumes. A pause libcurl
    // refuses is tried again with the next piece.
    if (fifo_.size() >= kPauseAbove && !pausedByUs_)
        pausedByUs_ = curl_easy_pause(easy_, CURLPAUSE_RECV) == CURLE_OK;
    return length;
}

size_t ServiceRequest::headerCallback(char* data, size_t size, size_t count, void* self) {
    // Always reports the whole line as consumed, so header handling never aborts the transfer.
    static_cast<ServiceRequest*>(self)->onHeaderLine(data, size * count);
    return size * count;
}

size_t ServiceRequest::writeCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<ServiceRequest*>(self)->onBody(data, size * count);
}

// Runs once the connection is up and just before the request goes out. It completes a pending send
// and starts no-progress timing.
int ServiceRequest::prereqCallback(void* self, char*, char*, int, int) {
    auto* request = static_cast<ServiceRequest*>(self);
    std::lock_guard<std::mutex> guard(request->mutex_);
    request->connected_ = true;
    request->requestSent_ = true;
    request->noteProgress();
    request->core_.markDirty(request);
    return CURL_PREREQFUNC_OK;
}

}  // namespace tavo
