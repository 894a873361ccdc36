// CZANTH_LauncherDlg: the launcher's only window, a borderless GTK window
// hosting the web view. It wires GTK and WebKit to the window's decisions
// (LauncherDialog) and the launcher's actions, and carries out what they ask
// as the LauncherView.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MainThreadWakeup.h"
#include "WebPage.h"
#include "core/LauncherActions.h"
#include "core/LauncherDialog.h"
#include "core/LauncherState.h"
#include "core/LauncherView.h"
#include "core/SingleInstance.h"

namespace zanth {

inline constexpr int kWindowWidth = 1100;
inline constexpr int kWindowHeight = 680;

class CZANTH_LauncherDlg final : public LauncherView, private WebPageEvents {
public:
    // The command line as the program got it (four arguments after the name).
    CZANTH_LauncherDlg(int argc, const char* const argv[]);
    ~CZANTH_LauncherDlg() override;
    CZANTH_LauncherDlg(const CZANTH_LauncherDlg&) = delete;
    CZANTH_LauncherDlg& operator=(const CZANTH_LauncherDlg&) = delete;

    // Initialises and shows the window, runs until the close sequence ends
    // it; returns the result it ended with.
    int DoModal();

    // LauncherView
    void setElementText(const std::string& id, const std::string& text) override;
    bool callPageFunction(const std::string& name, const std::string& argument) override;
    void setChecked(const std::string& id, bool checked) override;
    void showMessage(const std::string& text, MessageIcon icon, const MessageOptions& options) override;
    bool askYesNo(const std::string& text) override;
    void minimise() override;
    void endDialog(int result) override;
    bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;
    void runLater(std::chrono::milliseconds delay, std::function<void()> task) override;

private:
    struct LaterTask;

    void OnInitDialog();
    void endOtherLaunchers();
    void createPage();
    void navigateWhenReady();
    std::string title() const;

    // WebPageEvents
    void onLoadFinished(const std::string& uri) override;
    void onLoadFailed(const std::string& uri, bool cancelled) override;
    void onBridgeMessage(const std::string& pageUri, const std::string& json) override;

    static gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean onButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
    static gboolean onButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void onMap(GtkWidget* widget, gpointer self);
    static gboolean runLaterTask(gpointer data);

    std::vector<std::string> arguments_;
    LauncherState state_;
    LauncherActions actions_;
    LauncherDialog logic_;
    std::unique_ptr<InstanceLock> instance_;
    GtkWidget* window_ = nullptr;
    std::unique_ptr<WebPage> page_;
    GMainLoop* loop_ = nullptr;
    std::set<guint> laterSources_;
    int result_ = 0;
    gint dragStartX_ = 0, dragStartY_ = 0;  // where a press in the top band began
    bool ended_ = false;
    bool shown_ = false;
    bool waitingPageDone_ = false;
    bool navigated_ = false;
    // Last: the first to go, so no message is handled by a half-destroyed window.
    MainThreadWakeup wakeup_;
};

}  // namespace zanth
