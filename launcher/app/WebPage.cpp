/*
 * Owns one WebKit view with its own ephemeral context and turns WebKit's signals into
 * WebPageEvents calls. The constructor sets up the context, injects the two bridge scripts with
 * their placeholders filled in, and connects the load and message signals. The destructor cancels
 * pending calls and disconnects before it releases the view. Page operations run fixed script
 * bodies and pass their arguments in a GVariant dictionary. loadFailed_ is set by load-failed and
 * reset when a load starts; it decides whether FINISHED is reported and whether calls are tried.
 */
#include "WebPage.h"

#include "core/DebugTrace.h"
#include "core/WebOrigin.h"
#include "core/LauncherDialog.h"
#include "ResourceScheme.h"

namespace zanth {

namespace {

constexpr char kBridgeWorld[] = "zanth-bridge";
constexpr char kBridgeHandler[] = "zanthBridge";
constexpr char kPageScript[] = "/zanth/launcher/bridge/page.js";
constexpr char kRelayScript[] = "/zanth/launcher/bridge/relay.js";

// These are bodies for webkit_web_view_call_async_javascript_function; the names they use (name,
// argument, id, text, checked) are keys of the argument dictionary and are bound as local
// variables.
constexpr char kCallFunction[] =
    "const f = window[name]; if (typeof f === 'function') f.call(window, argument);";
constexpr char kSetText[] = "const e = document.getElementById(id); if (e) e.innerText = text;";
// The view takes numbers and texts as arguments, not booleans.
constexpr char kSetChecked[] = "const e = document.getElementById(id); if (e) e.checked = checked !== 0;";
constexpr char kRootText[] = "document.documentElement ? document.documentElement.innerText : ''";

// Escapes quote and backslash and drops every byte below 0x20, so a newline or tab vanishes rather
// than being escaped; other bytes, including non-ASCII UTF-8, pass through unchanged.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

// Example: {"a","b"} gives ["a","b"]. The size check puts a comma before every element except the
// first, and an empty list gives [].
std::string jsonArray(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& t : texts) out += (out.size() > 1 ? "," : "") + jsonString(t);
    return out + "]";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string resourceText(const char* path) {
    GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

// A text as GVariant needs it: valid UTF-8.
GVariant* textValue(const std::string& text) {
    // Invalid sequences become replacement characters; the copy can be freed because GVariant
    // keeps a string of its own.
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    GVariant* value = g_variant_new_string(valid);
    g_free(valid);
    return value;
}

// The values are floating, so the builder takes them over, and the finished a{sv} dictionary is
// floating for the call that consumes it.
GVariant* arguments(std::initializer_list<std::pair<const char*, GVariant*>> values) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    for (const auto& [name, value] : values) g_variant_builder_add(&builder, "{sv}", name, value);
    return g_variant_builder_end(&builder);
}

// Trusts one certificate file for each listed host on this context only; an unreadable file is
// reported and skipped, and the hosts then keep normal certificate checking.
void trustCertificate(WebKitWebContext* context, const WebPageSetup& setup) {
    if (setup.certificateFile.empty()) return;
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(setup.certificateFile.c_str(), &error);
    if (certificate == nullptr) {
        g_printerr("[Error] the web roots' certificate cannot be read: %s\n", error->message);
        g_error_free(error);
        return;
    }
    for (const std::string& host : setup.certificateHosts)
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    g_object_unref(certificate);
}

}  // namespace

WebPage::WebPage(const WebPageSetup& setup, WebPageEvents& events) : events_(events) {
    // A single cancellable serves every script call; the destructor cancels it, so pending calls
    // end as cancelled and readRootText's callback does not run.
    cancellable_ = g_cancellable_new();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    registerResourceScheme(context_, kWaitingPageScheme);
    trustCertificate(context_, setup);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    addBridgeScripts(content, setup);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "user-content-manager", content, nullptr));
    // The new view is floating; ref_sink makes this object its owner, so it survives removal from
    // a container and is freed only by the destructor.
    g_object_ref_sink(view_);
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailedSignal), this);
    // No context menu, whatever brings it up.
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) { return TRUE; }),
                     nullptr);
}

WebPage::~WebPage() {
    // Cancelling first makes in-flight calls finish as cancelled; both signal sources are then
    // disconnected so that no handler gets this object after it is freed.
    g_cancellable_cancel(cancellable_);
    g_signal_handlers_disconnect_by_data(view_, this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_handlers_disconnect_by_data(content, this);
    g_object_unref(view_);
    g_object_unref(context_);
    g_object_unref(cancellable_);
}

void WebPage::addBridgeScripts(WebKitUserContentManager* content, const WebPageSetup& setup) {
    // The handler is registered in the isolated world, so only the relay script can post to it;
    // the page script in the main world has no direct route.
    webkit_user_content_manager_register_script_message_handler_in_world(content, kBridgeHandler,
                                                                         kBridgeWorld);
    g_signal_connect(content, (std::string("script-message-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(onScriptMessage), this);

    // Placeholders are replaced with JSON text: the origin list and the click ids as arrays, and
    // the type as a decimal number.
    std::string page = resourceText(kPageScript);
    replaceAll(page, "@ORIGINS@", jsonArray(setup.bridgeOrigins));
    replaceAll(page, "@TYPE@", std::to_string(setup.typeForPage));
    std::string relay = resourceText(kRelayScript);
    replaceAll(relay, "@ORIGINS@", jsonArray(setup.bridgeOrigins));
    replaceAll(relay, "@CLICK_IDS@", jsonArray(setup.clickIds));

    WebKitUserScript* pageScript =
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WebKitUserScript* relayScript = webkit_user_script_new_for_world(
        relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, nullptr, nullptr);
    // The relay is added before the page script; both run at document start and in the top frame
    // only.
    webkit_user_content_manager_add_script(content, relayScript);
    webkit_user_content_manager_add_script(content, pageScript);
    webkit_user_script_unref(relayScript);
    webkit_user_script_unref(pageScript);
}

void WebPage::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

std::string WebPage::uri() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? uri : "";
}

// This runs fire and forget: the result is discarded, only errors other than cancellation are
// traced, and the call consumes the floating arguments.
void WebPage::runInPage(const char* body, GVariant* args) {
    webkit_web_view_call_async_javascript_function(
        view_, body, -1, args, nullptr, nullptr, cancellable_,
        [](GObject* view, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value != nullptr) g_object_unref(value);
            if (error == nullptr) return;
            // A page without the function or element: the page's own affair.
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                DebugTrace("[Error] page call failed: %s\n", error->message);
            g_error_free(error);
        },
        nullptr);
}

bool WebPage::callFunction(const std::string& name, const std::string& argument) {
    // With no address or a failed load there is no document to call. The call is asynchronous, so
    // true only means that it was sent.
    if (uri().empty() || loadFailed_) return false;
    runInPage(kCallFunction, arguments({{"name", textValue(name)}, {"argument", textValue(argument)}}));
    return true;
}

void WebPage::setElementText(const std::string& id, const std::string& text) {
    runInPage(kSetText, arguments({{"id", textValue(id)}, {"text", textValue(text)}}));
}

void WebPage::setChecked(const std::string& id, bool checked) {
    runInPage(kSetChecked,
              arguments({{"id", textValue(id)}, {"checked", g_variant_new_int32(checked ? 1 : 0)}}));
}

void WebPage::readRootText(std::function<void(const std::string&)> done) {
    // The callback is boxed on the heap and owned by the completion, which deletes it even when
    // the call is cancelled.
    auto* callback = new std::function<void(const std::string&)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, kRootText, -1, kBridgeWorld, nullptr, cancellable_,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(const std::string&)>> callback(
                static_cast<std::function<void(const std::string&)>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            const bool cancelled =
                error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            std::string text;
            // A non-string result or an error other than cancellation yields an empty text, and
            // the callback still runs with it.
            if (value != nullptr && jsc_value_is_string(value)) {
                char* s = jsc_value_to_string(value);
                text = s;
                g_free(s);
            }
            if (value != nullptr) g_object_unref(value);
            if (error != nullptr) g_error_free(error);
            if (!cancelled) (*callback)(text);
        },
        callback);
}

void WebPage::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* page = static_cast<WebPage*>(self);
    // The flag is reset when a new load starts, so an earlier failure does not hide this load's
    // FINISHED.
    if (event == WEBKIT_LOAD_STARTED) page->loadFailed_ = false;
    // A failed load also ends with FINISHED: it is not a document.
    if (event == WEBKIT_LOAD_FINISHED && !page->loadFailed_) page->events_.onLoadFinished(page->uri());
}

gboolean WebPage::onLoadFailedSignal(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                     gpointer self) {
    auto* page = static_cast<WebPage*>(self);
    page->loadFailed_ = true;
    // Only WebKit's cancelled network error counts as cancelled; any other error is reported as a
    // real failure.
    const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    page->events_.onLoadFailed(uri != nullptr ? uri : "", cancelled);
    return FALSE;
}

void WebPage::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* page = static_cast<WebPage*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only string messages are forwarded, and the address of the document shown when the message
    // arrives goes with them.
    if (value == nullptr || !jsc_value_is_string(value)) return;
    char* json = jsc_value_to_string(value);
    const std::string message = json;
    g_free(json);
    page->events_.onBridgeMessage(page->uri(), message);
}

}  // namespace zanth
