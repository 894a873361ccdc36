// The web view that shows the launcher's page: an ephemeral store (nothing
// is cached on disk), the local waiting page under a scheme of ours, the
// certificate the deployment trusts for its web roots, the script bridge
// (window.external for the page, a relay in an isolated world that only an
// allowed origin's top frame reaches) and the page operations, whose
// arguments are handed over as values, never pasted into script text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace zanth {

struct WebPageSetup {
    std::vector<std::string> bridgeOrigins;  // origins that get window.external
    unsigned typeForPage = 0;                // what GetType answers
    std::vector<std::string> clickIds;       // elements whose clicks are reported
    std::string certificateFile;             // PEM trusted for `certificateHosts`; empty: none
    std::vector<std::string> certificateHosts;
};

class WebPageEvents {
public:
    virtual ~WebPageEvents() = default;
    virtual void onLoadFinished(const std::string& uri) = 0;
    // `cancelled`: the page navigated on before the load ended.
    virtual void onLoadFailed(const std::string& uri, bool cancelled) = 0;
    virtual void onBridgeMessage(const std::string& pageUri, const std::string& json) = 0;
};

class WebPage {
public:
    WebPage(const WebPageSetup& setup, WebPageEvents& events);
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    void load(const std::string& uri);
    // The address of the document shown; empty when none is.
    std::string uri() const;
    // False when there is no document to call into.
    bool callFunction(const std::string& name, const std::string& argument);
    void setElementText(const std::string& id, const std::string& text);
    void setChecked(const std::string& id, bool checked);
    // The root element's text, read where the page's scripts cannot change it.
    void readRootText(std::function<void(const std::string&)> done);

private:
    void addBridgeScripts(WebKitUserContentManager* content, const WebPageSetup& setup);
    void runInPage(const char* body, GVariant* arguments);

    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailedSignal(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                       gpointer self);
    static void onScriptMessage(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                                gpointer self);

    WebPageEvents& events_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    bool loadFailed_ = false;
};

}  // namespace zanth
